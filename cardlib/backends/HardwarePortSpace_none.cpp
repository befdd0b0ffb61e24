#include "HardwarePortSpace.h"

// Built where the processor has no port instructions: nothing can be granted.
bool HardwarePortSpace::Request(std::uint16_t, std::uint32_t count) { return count == 0; }
bool HardwarePortSpace::In(std::uint16_t, std::uint8_t&) { return false; }
bool HardwarePortSpace::Out(std::uint16_t, std::uint8_t) { return false; }
