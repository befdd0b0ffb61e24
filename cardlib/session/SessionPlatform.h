#pragma once
// The platform a session's card is reached through, built from the session's
// spec: the simulated card and its world (built here and nowhere else), the
// system's platform, a device folder's, or a platform the program owns.

#include <memory>
#include <string>

#include "AdcPlatform.h"
#include "CardSession.h"
#include "CardSpec.h"
#include "DeviceAccess.h"
#include "PortSpace.h"

namespace adccard::session {

class SessionPlatform {
public:
    // Throws SessionError kBadSpec for a spec that cannot be built.
    static std::unique_ptr<SessionPlatform> ForSpec(const CardSpec& spec);
    // Over a platform the program owns and keeps alive.
    static std::unique_ptr<SessionPlatform> Over(AdcPlatform& platform);
    virtual ~SessionPlatform();

    AdcPlatform& Platform() { return *platform_; }
    // Whether its requests may block (a device platform): then the session makes
    // them on a card thread of its own.
    bool MayBlock() const { return mayBlock_; }
    // The simulated card's world side; false where the session simulates none.
    virtual bool Simulated(SimulatedCard& card);

protected:
    SessionPlatform() = default;
    AdcPlatform* platform_ = nullptr;
    bool mayBlock_ = false;
};

// A device access that is another with its cards counted from `first` on, so
// that CADIO, which always opens the first card, opens the Nth.
class OffsetDeviceAccess final : public DeviceAccess {
public:
    OffsetDeviceAccess(DeviceAccess& devices, unsigned long first) : devices_(devices), first_(first) {}
    bool FindDevice(const AdcGuid& cls, unsigned long index, char* path, std::size_t pathCapacity) override;
    Handle Open(const char* path) override;
    bool Control(Handle device, std::uint32_t code, const void* in, std::uint32_t inLength, void* out,
                 std::uint32_t outCapacity, std::uint32_t& returned) override;
    bool Read(Handle device, void* buffer, std::uint32_t length, std::uint32_t& got) override;
    void Close(Handle device) override;

private:
    // What the access below said of this thread's last call, as this access's own.
    void Pass();

    DeviceAccess& devices_;
    unsigned long first_;
};

// A platform without ports, for the WDM card.
class NoPorts final : public PortSpace {
public:
    bool In(std::uint16_t, std::uint8_t&) override { return false; }
    bool Out(std::uint16_t, std::uint8_t) override { return false; }
};

}  // namespace adccard::session
