/*
 * Builds the platform through which a session reaches its card, choosing by the spec's source
 * between a simulated card, the system's devices, a device folder and real ports, or wraps a
 * platform the caller already has. ForSpec() checks the spec before it constructs anything, and
 * each derived class only has to point platform_ at an AdcPlatform that lives as long as itself.
 * For device cards, OffsetDeviceAccess sits between that platform and the real access, shifting
 * the card index and handing failures upward.
 */
#include "SessionPlatform.h"

#include <algorithm>
#include <cstdio>

#include "IsaCardModel.h"
#include "LegacyCardModel.h"
#include "SessionSystem.h"
#include "SimPortSpace.h"
#include "SimWdmCard.h"

namespace adccard::session {

namespace {

// Returns the error instead of throwing it, so that the throw stays visible at each call and ends
// the control path there.
SessionError BadSpec(const CardSpec& spec, const std::string& what)
{
    return SessionError(SessionError::kBadSpec, "card \"" + spec.Text() + "\": " + what);
}

// The simulated card of a spec, with the world it presents. A port card comes
// with a simulated WDM card on the device side, whose converter also gives the
// ISA card's temperature word.
class SimulatedPlatform final : public SessionPlatform {
public:
    explicit SimulatedPlatform(const CardSpec& spec) : wdm_(spec.world.seed)
    {
        const SimulatedWorld& w = spec.world;
        WdmCardModel& model = wdm_.Model();
        model.SetSensor(static_cast<TemperatureSensor>(w.sensor));
        model.SetTemperature(w.temperature);
        // A WDM card needs no port space: the simulated card's own platform serves it, and isa_
        // and legacy_ stay null, which Simulated() later relies on.
        if (!spec.kind->portCard) {
            model.CompleteAfterPolls(w.polls);
            model.SetDurationUs(w.duration);
            if (w.hold) model.HoldAcquisitions();
            platform_ = &wdm_.Platform();
            return;
        }
        // A port card counts its state reads from 1; 0 would mean "until ended".
        const std::uint32_t reads = w.hold ? 0 : std::max(w.polls, 1u);
        // Cannot lose bits: ForSpec() lets a port card through only with a port from 0 to 0xFFFF.
        const auto base = static_cast<std::uint16_t>(spec.port);
        if (spec.kind->code == kAdcLegacyCard) {
            legacy_ = std::make_unique<LegacyCardModel>(w.seed);
            legacy_->SetStatusReadsUntilOver(reads);
            legacy_->SetDurationUs(w.duration);
            legacy_->SetTemperatureRaw(LegacyCardModel::RawForCelsius(w.temperature));
            ports_.Attach(*legacy_, base, spec.kind->portWindow);
        } else {
            isa_ = std::make_unique<IsaCardModel>(w.seed);
            isa_->SetStateReadsUntilOver(reads);
            isa_->SetDurationUs(w.duration);
            // Taken from the WDM model once, here, so the temperature and sensor must already have
            // been set on it above.
            isa_->SetTemperatureWord(static_cast<std::uint16_t>(model.RawTemperature()));
            ports_.Attach(*isa_, base, spec.kind->portWindow);
        }
        // Joins the simulated WDM driver and the ports into one platform, after the port card has
        // been attached.
        own_ = std::make_unique<AdcPlatform>(wdm_.Driver(), ports_);
        platform_ = own_.get();
    }

    bool Simulated(SimulatedCard& card) override
    {
        card = SimulatedCard{};
        // One of the two exists exactly when the spec named a port card; the pointer to the other
        // kind is handed out as null.
        if (legacy_ || isa_) {
            card.isa = isa_.get();
            card.legacy = legacy_.get();
            card.ports = &ports_;
        } else {
            card.wdm = &wdm_;
        }
        return true;
    }

private:
    // Order matters: own_ is built over wdm_'s driver and ports_, so it is declared last and
    // destroyed first.
    SimWdmCard wdm_;
    SimPortSpace ports_;
    std::unique_ptr<IsaCardModel> isa_;
    std::unique_ptr<LegacyCardModel> legacy_;
    std::unique_ptr<AdcPlatform> own_;
};

// The system's WDM cards, from the Nth on, or those of a device folder.
class DevicePlatform final : public SessionPlatform {
public:
    // A null `own` means the system's device access. The initializers run in declaration order, so
    // own_ must precede offset_, which refers to what it holds, and both offset_ and ports_ must
    // precede devicePlatform_.
    DevicePlatform(std::unique_ptr<DeviceAccess> own, unsigned index)
        : own_(std::move(own)),
          offset_(own_ ? *own_ : AdcPlatform::System().Device(), index),
          devicePlatform_(offset_, ports_)
    {
        platform_ = &devicePlatform_;
        mayBlock_ = true;
    }

private:
    std::unique_ptr<DeviceAccess> own_;
    OffsetDeviceAccess offset_;
    NoPorts ports_;
    AdcPlatform devicePlatform_;
};

class OwnedPlatform final : public SessionPlatform {
public:
    // Keeps only the address, so the platform must outlive this object; mayBlock_ stays false.
    explicit OwnedPlatform(AdcPlatform& platform) { platform_ = &platform; }
};

// The port cards at a real base use the machine's ports: nothing there blocks.
class PortPlatform final : public SessionPlatform {
public:
    PortPlatform() { platform_ = &AdcPlatform::System(); }
};

}  // namespace

SessionPlatform::~SessionPlatform() = default;

bool SessionPlatform::Simulated(SimulatedCard&) { return false; }

std::unique_ptr<SessionPlatform> SessionPlatform::ForSpec(const CardSpec& spec)
{
    // Comes first because the cases below read through spec.kind.
    if (!spec.kind) throw BadSpec(spec, "no card kind");
    switch (spec.source) {
    case CardSource::kSimulated:
        // The port is checked for port cards only: 0xFFFF passes, 65536 or a negative one throws,
        // while a WDM card's port is ignored.
        if (!spec.kind->portCard || (spec.port >= 0 && spec.port <= 0xFFFF))
            return std::make_unique<SimulatedPlatform>(spec);
        throw BadSpec(spec, "port " + std::to_string(spec.port) + " is not a port base from 0 to 0xFFFF");
    case CardSource::kSystem:
        return std::make_unique<DevicePlatform>(nullptr, spec.index);
    case CardSource::kFolder: {
        if (spec.folder.empty()) throw BadSpec(spec, "no device folder");
        std::string why;
        std::unique_ptr<DeviceAccess> access = DeviceAccessIn(spec.folder, why);
        if (!access) throw BadSpec(spec, why);
        // Index 0: the cards of a folder are counted from its first.
        return std::make_unique<DevicePlatform>(std::move(access), 0);
    }
    case CardSource::kPort:
        if (!spec.kind->portCard)
            throw BadSpec(spec, std::string("the ") + spec.kind->title + " has no port base");
        return std::make_unique<PortPlatform>();
    case CardSource::kPlatform:
        break;
    }
    // Reached for kPlatform, which a spec alone cannot describe; such a session goes through
    // Over().
    throw BadSpec(spec, "a platform of the program's own is given with the platform itself");
}

std::unique_ptr<SessionPlatform> SessionPlatform::Over(AdcPlatform& platform)
{
    return std::make_unique<OwnedPlatform>(platform);
}

// Copies a failure but never clears one, which is why FindDevice() and Open() call Forget() before
// they ask the access below.
void OffsetDeviceAccess::Pass()
{
    const Failure failure = devices_.LastFailure();
    if (failure.reason != Failure::kNone) Remember(failure);
}

bool OffsetDeviceAccess::FindDevice(const AdcGuid& cls, unsigned long index, char* path,
                                    std::size_t pathCapacity)
{
    Forget();
    // With first_ 2, a request for index 0 looks for index 2 below.
    const bool found = devices_.FindDevice(cls, first_ + index, path, pathCapacity);
    Pass();
    return found;
}

DeviceAccess::Handle OffsetDeviceAccess::Open(const char* path)
{
    Forget();
    Handle handle = devices_.Open(path);
    Pass();
    return handle;
}

bool OffsetDeviceAccess::Control(Handle device, std::uint32_t code, const void* in, std::uint32_t inLength,
                                 void* out, std::uint32_t outCapacity, std::uint32_t& returned)
{
    const bool answered = devices_.Control(device, code, in, inLength, out, outCapacity, returned);
    // An answered request leaves the remembered failure as it was.
    if (!answered) Pass();
    return answered;
}

bool OffsetDeviceAccess::Read(Handle device, void* buffer, std::uint32_t length, std::uint32_t& got)
{
    return devices_.Read(device, buffer, length, got);
}

void OffsetDeviceAccess::Close(Handle device) { devices_.Close(device); }

}  // namespace adccard::session
