// Definitions the card library provides, for the Windows tests that run before
// the library itself is part of the Windows build.
#include "DeviceAccess.h"

DeviceAccess::~DeviceAccess() = default;
