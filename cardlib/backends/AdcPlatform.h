#pragma once
/// \file
/// What a card backend needs of the platform: device access for the WDM card and
/// the port space for the two port cards. The caller owns the platform object and
/// both seams, and keeps them alive for as long as any CADC or backend uses them.

#include "AdcTypes.h"

class DeviceAccess;
class PortSpace;

/// What the card library asks of the system: the device access for the WDM card and the port space for the
/// port cards.
class ADC_CARD_API AdcPlatform {
public:
    /// A platform over a caller-owned device access and port space that outlive it.
    AdcPlatform(DeviceAccess& device, PortSpace& ports) noexcept : device_(&device), ports_(&ports) {}

    /// The device access the WDM card is reached through.
    DeviceAccess& Device() const noexcept { return *device_; }
    /// The port space the port cards are reached through.
    PortSpace& Ports() const noexcept { return *ports_; }

    /// The system's own platform: the operating system's device layer and the
    /// machine's I/O ports. Lives for the whole process. On Linux the cards are
    /// looked for under the folder the environment variable ADC_DEVICE_ROOT names
    /// (read once, at the first use), or under /dev/adc.
    static AdcPlatform& System() noexcept;

private:
    DeviceAccess* device_;
    PortSpace* ports_;
};
