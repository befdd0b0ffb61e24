// The system's platform on Windows: cards found through the setup API. The port
// space refuses every access until the hardware port-I/O unit takes its place.

#include "AdcPlatform.h"
#include "PortSpace.h"
#include "WindowsDeviceAccess.h"

namespace {

class RefusingPortSpace final : public PortSpace {
public:
    bool In(std::uint16_t, std::uint8_t&) override { return false; }
    bool Out(std::uint16_t, std::uint8_t) override { return false; }
};

}  // namespace

// Built on first use, so loading the library does no work of its own.
AdcPlatform& AdcPlatform::System() noexcept
{
    static WindowsDeviceAccess device;
    static RefusingPortSpace ports;
    static AdcPlatform platform(device, ports);
    return platform;
}
