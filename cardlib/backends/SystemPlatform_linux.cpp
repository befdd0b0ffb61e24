// The system's platform on Linux: card devices under the folder the environment
// names, or the default root, and the machine's I/O ports.

#include <cstdlib>

#include "AdcDriverContract.h"
#include "AdcPlatform.h"
#include "HardwarePortSpace.h"
#include "LinuxDeviceAccess.h"

namespace {

// A driver started without root serves its card in a folder of its user's; the
// variable lets an unchanged program find it there.
const char* DeviceRoot()
{
    const char* root = std::getenv(ADC_DEVICE_ROOT_VARIABLE);
    return root && *root ? root : ADC_DEVICE_ROOT;
}

}  // namespace

AdcPlatform& AdcPlatform::System() noexcept
{
    static LinuxDeviceAccess device(DeviceRoot());
    static HardwarePortSpace ports;
    static AdcPlatform platform(device, ports);
    return platform;
}
