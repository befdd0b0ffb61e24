// The system's platform on Windows: cards found through the setup API, and the
// machine's own I/O ports.

#include "AdcPlatform.h"
#include "HardwarePortSpace.h"
#include "WindowsDeviceAccess.h"

// Built on first use, so loading the library does no work of its own.
AdcPlatform& AdcPlatform::System() noexcept
{
    static WindowsDeviceAccess device;
    static HardwarePortSpace ports;
    static AdcPlatform platform(device, ports);
    return platform;
}
