// A shared object with only some of the panel plug-in's entry points.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) std::int32_t _CanRun() { return 1; }
extern "C" __attribute__((visibility("default"))) void _SetComHandle(std::int32_t) {}
