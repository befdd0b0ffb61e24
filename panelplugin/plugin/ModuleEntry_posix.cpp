// Load and unload hooks of the shared object.
#include "Dll_handles.h"

namespace {

// Any address inside this module identifies its file.
char moduleMarker;

[[gnu::constructor]] void OnLoad() { adcpanel::DllProcessAttach(&moduleMarker); }

[[gnu::destructor]] void OnUnload() { adcpanel::DllProcessDetach(); }

}  // namespace
