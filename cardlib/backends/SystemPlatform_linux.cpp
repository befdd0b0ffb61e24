// The system's platform on Linux: card devices under the default root and the
// machine's I/O ports.

#include "AdcDriverContract.h"
#include "AdcPlatform.h"
#include "HardwarePortSpace.h"
#include "LinuxDeviceAccess.h"

AdcPlatform& AdcPlatform::System() noexcept
{
    static LinuxDeviceAccess device(ADC_DEVICE_ROOT);
    static HardwarePortSpace ports;
    static AdcPlatform platform(device, ports);
    return platform;
}
