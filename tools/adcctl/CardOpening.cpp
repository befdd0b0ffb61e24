/*
 * Turns the parsed options into a Target whose platform pointer the commands work through, and
 * words the reasons when no card can be had. MakeTarget chooses between the system's platform, one
 * over a folder the user named, a simulated port card and a simulated WDM card. Except for the
 * system's platform, the Target owns what its pointer refers to, so it must outlive the use of
 * that pointer. ConfigFailed comes later, with the status of ADConfig, and asks the same
 * platform's device layer why the card was not found or opened.
 */
#include "CardOpening.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "AdcStatus.h"
#include "HardwarePortSpace.h"
#include "IsaCardModel.h"
#include "LegacyCardModel.h"
#include "SimPortSpace.h"
#include "SimWdmCard.h"
#include "ToolPlatform.h"

namespace adctools {

// A simulated port card (the legacy or the ISA card) at the port base, beside the simulated
// WDM card that stands in for the device side of the platform.
struct SimPortCards {
    SimPortCards(const adccard::CardKind& kind, std::uint32_t seed, std::uint16_t base)
        : wdm(seed), isa(seed), legacy(seed), platform(wdm.Driver(), ports)
    {
        // The card the line names, by the name it was given by.
        if (std::strcmp(kind.name, "legacy") == 0)
            ports.Attach(legacy, base, kind.portWindow);
        else
            ports.Attach(isa, base, kind.portWindow);
    }
    // The platform is built from wdm and ports, so both are declared before it: members are made
    // in this order and destroyed in reverse.
    SimWdmCard wdm;
    SimPortSpace ports;
    IsaCardModel isa;
    LegacyCardModel legacy;
    AdcPlatform platform;
};

// The system's cards looked for in a folder of the user's choosing.
struct SystemUnder {
    // The pointer is dereferenced for the platform, so it must not be null; MakeTarget checks it
    // first.
    explicit SystemUnder(std::unique_ptr<DeviceAccess> access)
        : device(std::move(access)), platform(*device, ports)
    {
    }
    std::unique_ptr<DeviceAccess> device;
    HardwarePortSpace ports;
    AdcPlatform platform;
};

// Defined here because the header only declares the simulated card types and SystemUnder, and a
// unique_ptr needs the whole type to destroy one. A moved Target's platform pointer stays good,
// since what it points to lives on the heap and does not move.
Target::Target() = default;
Target::Target(Target&&) noexcept = default;
Target::~Target() = default;

namespace {

// The result of the lookup is dereferenced at once, so the name must be one the table holds.
int SensorKind(const std::string& s) { return adccard::FindSensorKind(s.c_str())->code; }

void CheckPortAccess(const Options& o)
{
    const std::uint32_t window = KindOf(o).portWindow;
    const auto base = static_cast<std::uint16_t>(o.port);
    HardwarePortSpace ports;
    if (ports.Request(base, window)) return;
    char text[320];
    // The range shown is inclusive: base 0x240 with a window of 16 ports reads 0x0240-0x024F.
    std::snprintf(text, sizeof text,
                  "the system refused access to I/O ports 0x%04X-0x%04X of the %s card.\n"
                  "Direct port access needs root (CAP_SYS_RAWIO) on an x86 kernel built with I/O\n"
                  "port access (ioperm). Run adcctl as root on such a system, or leave out\n"
                  "--system to use the simulated card.",
                  unsigned(base), unsigned(std::uint16_t(base + window - 1)), o.card.c_str());
    throw PortsRefused{text};
}

}  // namespace

Target MakeTarget(const Options& o)
{
    Target t;
    t.code = KindOf(o).code;
    if (o.system) {
        // Asked before a platform is chosen, so a refusal ends the command with its own text and
        // not with a failed card call later.
        if (KindOf(o).portCard) CheckPortAccess(o);
        if (o.deviceRoot.empty()) {
            t.platform = &AdcPlatform::System();
            return t;
        }
        std::string why;
        std::unique_ptr<DeviceAccess> access = DeviceAccessUnder(o.deviceRoot, why);
        if (!access) throw UsageError{why};
        t.systemUnder = std::make_unique<SystemUnder>(std::move(access));
        t.platform = &t.systemUnder->platform;
        return t;
    }
    if (KindOf(o).portCard) {
        t.portCards = std::make_unique<SimPortCards>(KindOf(o), static_cast<std::uint32_t>(o.simSeed),
                                                     static_cast<std::uint16_t>(o.port));
        SimPortCards& sim = *t.portCards;
        // 0 is passed on for a held acquisition only, so a smaller count than 1 on the line is
        // raised to 1: simPolls 0 gives 1, 5 gives 5.
        const auto polls = static_cast<std::uint32_t>(o.simHold ? 0 : std::max<long long>(o.simPolls, 1));
        sim.isa.SetStateReadsUntilOver(polls);
        sim.legacy.SetStatusReadsUntilOver(polls);
        // This WDM model is never attached to anything: it only turns the sensor and temperature
        // into the raw word the ISA card is given. The legacy card has its own conversion, which
        // takes no sensor.
        WdmCardModel converter;
        converter.SetSensor(static_cast<TemperatureSensor>(SensorKind(o.sensor)));
        converter.SetTemperature(o.simTemperature);
        sim.isa.SetTemperatureWord(static_cast<std::uint16_t>(converter.RawTemperature()));
        sim.legacy.SetTemperatureRaw(LegacyCardModel::RawForCelsius(o.simTemperature));
        t.platform = &sim.platform;
        return t;
    }
    t.wdm = std::make_unique<SimWdmCard>(static_cast<std::uint32_t>(o.simSeed));
    WdmCardModel& m = t.wdm->Model();
    m.CompleteAfterPolls(static_cast<unsigned>(o.simPolls));
    if (o.simHold) m.HoldAcquisitions();
    m.SetSensor(static_cast<TemperatureSensor>(SensorKind(o.sensor)));
    m.SetTemperature(o.simTemperature);
    t.platform = &t.wdm->Platform();
    return t;
}

// Any status but 0 counts as a failure, positive or negative. The operation's name also goes into
// the lookup of the status name, so it must be the library call's own name.
bool Failed(std::ostream& err, const char* operation, int status)
{
    if (status == 0) return false;
    err << "adcctl: " << operation << " failed: " << status << " (" << AdcStatusNameFor(status, operation)
        << ")\n";
    return true;
}

// Why no card could be had, where the device layer knows; nothing when it does not.
void ExplainNoCard(std::ostream& err, const DeviceAccess::Failure& why)
{
    using F = DeviceAccess::Failure;
    const std::string where = why.where;
    switch (why.reason) {
    case F::kNotFound:
        if (where.empty()) {
            err << "adcctl: no card found: no driver serves one\n";
            break;
        }
        err << "adcctl: no card found in " << where << ": no driver serves a card there.\n"
            << "Start one (adc-card-driverd), or name the folder one serves with --device-root DIR\n"
            << "or the variable ADC_DEVICE_ROOT.\n";
        break;
    case F::kBusy:
        err << "adcctl: the card is in use by another program";
        if (why.holder > 0) err << " (process " << why.holder << ")";
        err << "; it is free again once that program closes it\n";
        break;
    case F::kDenied:
        err << "adcctl: this user may not reach the card" << (where.empty() ? "" : " at " + where) << ": "
            << SystemErrorText(why.systemError)
            << ".\nadc-card-driverd serves its card to the user who started it, unless given "
               "--allow-other.\n";
        break;
    case F::kRemoved:
        err << "adcctl: the card went away while this program had it open\n";
        break;
    case F::kNotACard:
        err << "adcctl: " << where << ": " << DeviceKind(why.where) << '\n';
        break;
    case F::kOther:
        err << "adcctl: cannot open the card" << (where.empty() ? "" : " at " + where) << ": "
            << SystemErrorText(why.systemError) << '\n';
        break;
    // With any other reason nothing is added, and the line Failed wrote stands alone.
    default:
        break;
    }
}

// Configuring is where the card is first looked for and opened.
bool ConfigFailed(std::ostream& err, const Target& t, int status)
{
    if (!Failed(err, "ADConfig", status)) return false;
    // A port card is reached through I/O ports, so the device layer's last failure would not
    // explain its status.
    if (!adccard::CardKindOf(t.code).portCard) ExplainNoCard(err, t.platform->Device().LastFailure());
    return true;
}

}  // namespace adctools
