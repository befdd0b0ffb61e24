#pragma once
// What a card backend needs of the platform: device access for the WDM card and
// the port space for the two port cards. The caller owns the platform object and
// both seams, and keeps them alive for as long as any CADC or backend uses them.

#include "AdcTypes.h"

class DeviceAccess;
class PortSpace;

class ADC_CARD_API AdcPlatform {
public:
    AdcPlatform(DeviceAccess& device, PortSpace& ports) noexcept : device_(&device), ports_(&ports) {}

    DeviceAccess& Device() const noexcept { return *device_; }
    PortSpace& Ports() const noexcept { return *ports_; }

    // The system's own platform: the operating system's device layer and the
    // machine's I/O ports. Lives for the whole process. On Linux the cards are
    // looked for under the folder the environment variable ADC_DEVICE_ROOT names
    // (read once, at the first use), or under /dev/adc.
    static AdcPlatform& System() noexcept;

private:
    DeviceAccess* device_;
    PortSpace* ports_;
};
