// The system's platform on Linux: card devices under the default root. The port
// space refuses every access until the hardware port-I/O unit takes its place.

#include "AdcDriverContract.h"
#include "AdcPlatform.h"
#include "LinuxDeviceAccess.h"
#include "PortSpace.h"

namespace {

class RefusingPortSpace final : public PortSpace {
public:
    bool In(std::uint16_t, std::uint8_t&) override { return false; }
    bool Out(std::uint16_t, std::uint8_t) override { return false; }
};

}  // namespace

AdcPlatform& AdcPlatform::System() noexcept
{
    static LinuxDeviceAccess device(ADC_DEVICE_ROOT);
    static RefusingPortSpace ports;
    static AdcPlatform platform(device, ports);
    return platform;
}
