/*
 * Drives one card through CADC and turns the library's integer answers into three states, a status
 * text and thrown Refused values. The constructor chooses a platform (simulated, a device folder
 * or the system's) and takes the card; the setters then only store values, which Start hands to
 * ADStart. From there Poll must be called repeatedly: it notices the end, has ReadData copy the
 * words into a new Acquisition and brings the state back to On. A failed start, read or probe
 * leads to Fault, which Configure or a later Poll can leave by taking the card again. One
 * non-recursive mutex guards the state, the settings and the CADC object, so the private helpers
 * expect it to be held already and must not lock it.
 */
#include "CardSession.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "AdcPlatform.h"
#include "AdcStatus.h"
#include "DeviceAccess.h"
#include "HardwarePortSpace.h"
#include "IsaCardModel.h"
#include "LegacyCardModel.h"
#include "LinuxDeviceAccess.h"
#include "SimPortSpace.h"
#include "SimWdmCard.h"

namespace adctango {

namespace {

// While idle, a request every this many polls tells whether the card still
// answers; in Fault, the card is taken again as often.
constexpr unsigned kProbeEvery = 10;

std::string Range(const adccard::ValueRange& r)
{
    return std::to_string(r.lowest) + " to " + std::to_string(r.highest);
}

// The operation goes along with the code because the name is looked up for that pair, not for the
// code alone.
std::string CodeText(int code, const std::string& operation)
{
    return std::to_string(code) + " (" + AdcStatusNameFor(code, operation.c_str()) + ")";
}

// The card library's name of the member that reads or writes `line`.
const char* LineOperation(int line, bool write)
{
    switch (line) {
    case CardSession::kRelay:
        return write ? "WriteRelay" : "ReadRelay";
    case CardSession::kLed:
        return write ? "WriteLED" : "ReadLED";
    case CardSession::kKey:
        return write ? "WriteKey" : "ReadKey";
    case CardSession::kPowerMonitor:
        return write ? "WritePwrMon" : "ReadPwrMon";
    // Stands for kSwitch, and for a number that is no line at all.
    default:
        return write ? "WriteLSwitch" : "ReadLSwitch";
    }
}

// Why no card could be had, in the device layer's words, or nothing.
std::string NoCardReason(const DeviceAccess::Failure& why)
{
    using F = DeviceAccess::Failure;
    const std::string where = why.where;
    switch (why.reason) {
    case F::kNotFound:
        return where.empty() ? "no driver serves a card" : "no driver serves a card in " + where;
    case F::kBusy:
        // The process is named only when the holder is known: a holder of 4321 adds " (process
        // 4321)", 0 adds nothing.
        return "the card is in use by another program" +
               (why.holder > 0 ? " (process " + std::to_string(why.holder) + ")" : std::string());
    case F::kDenied:
        return "this user may not open the card" + (where.empty() ? std::string() : " at " + where);
    case F::kRemoved:
        return "the card went away while the server had it open";
    case F::kOther:
        return "the card cannot be opened" + (where.empty() ? std::string() : " at " + where) +
               " (system error " + std::to_string(why.systemError) + ")";
    default:
        // An empty answer tells TakeCard to leave its message at the ADConfig code.
        return {};
    }
}

// A setting outside the card's range is refused before anything is stored or sent.
void RefuseOutside(const char* setting, const adccard::ValueRange& range, long long value, const char* card)
{
    if (!range.Contains(value))
        throw Refused{"OutOfRange", std::string(setting) + " " + std::to_string(value) + " is outside the " +
                                        card + " card's range " + Range(range)};
}

}  // namespace

// What CADC runs on; the simulated cards live here so that they outlive it.
struct CardSession::Platform {
    explicit Platform(const CardSetup& setup)
    {
        if (setup.simulatedSeed >= 0) {
            const auto seed = static_cast<std::uint32_t>(setup.simulatedSeed);
            // Made for a simulated port card too: its driver fills the device side of the
            // AdcPlatform below, and its model supplies the temperature word for the ISA model.
            wdm = std::make_unique<SimWdmCard>(seed);
            if (setup.cardType == kAdcWdmCard) {
                platform = &wdm->Platform();
                return;
            }
            isa = std::make_unique<IsaCardModel>(seed);
            legacy = std::make_unique<LegacyCardModel>(seed);
            // Matches the initial value of sensor_, and must follow the creation of both models,
            // since Present skips those that are null.
            Present(kAdcPt100);
            const auto base = static_cast<std::uint16_t>(setup.port);
            // Just one model is attached at the base port, though both exist; the other stays out
            // of reach of the port space.
            if (setup.cardType == kAdcLegacyCard)
                ports.Attach(*legacy, base, LegacyCardModel::kPorts);
            else
                ports.Attach(*isa, base, IsaCardModel::kRegisters);
            own = std::make_unique<AdcPlatform>(wdm->Driver(), ports);
            platform = own.get();
            return;
        }
        if (setup.deviceRoot.empty()) {
            // The system platform is borrowed, not owned, which is why `platform` is a plain
            // pointer beside `own`.
            platform = &AdcPlatform::System();
            return;
        }
        access = std::make_unique<LinuxDeviceAccess>(setup.deviceRoot.c_str());
        own = std::make_unique<AdcPlatform>(*access, hardware);
        platform = own.get();
    }

    // The simulated card presents the sensor the device reads, at 25 degC, as
    // adcctl's simulated cards do.
    void Present(int sensor)
    {
        // Without a simulated card there is nothing to set, so SetSensor may call this whatever
        // the platform.
        if (!wdm) return;
        WdmCardModel& model = wdm->Model();
        model.SetSensor(static_cast<TemperatureSensor>(sensor));
        model.SetTemperature(25.0);
        // The raw word is derived from the sensor and temperature just set, so those two calls
        // must come first. The legacy model takes its own conversion of the same 25 degrees.
        if (isa) isa->SetTemperatureWord(static_cast<std::uint16_t>(model.RawTemperature()));
        if (legacy) legacy->SetTemperatureRaw(LegacyCardModel::RawForCelsius(25.0));
    }

    std::unique_ptr<SimWdmCard> wdm;
    SimPortSpace ports;
    std::unique_ptr<IsaCardModel> isa;
    std::unique_ptr<LegacyCardModel> legacy;
    std::unique_ptr<DeviceAccess> access;
    HardwarePortSpace hardware;
    // Declared after the models, port spaces and device access it refers to, so that it is
    // destroyed before them.
    std::unique_ptr<AdcPlatform> own;
    AdcPlatform* platform = nullptr;
};

CardSession::CardSession(const CardSetup& setup)
    : setup_(setup),
      kind_(adccard::CardKindOf(setup.cardType)),
      platform_(std::make_unique<Platform>(setup)),
      length_(kind_.length.Clamp(1024))
{
    // A card that cannot be had does not make construction fail: TakeCard has already put the
    // reason in status_ and the state in Fault, so `why` can be dropped here and Poll will try
    // again.
    std::string why;
    TakeCard(why);
}

CardSession::~CardSession()
{
    // A running acquisition is stopped while the CADC object still exists, and that object goes
    // before the platform it works on. No other thread may still be using the session by now, as
    // the mutex dies with it.
    std::lock_guard<std::mutex> hold(lock_);
    if (adc_ && state_ == CardState::Running) adc_->ADStop();
    adc_.reset();
}

const char* StateName(CardState state)
{
    switch (state) {
    case CardState::On:
        return "ON";
    case CardState::Running:
        return "RUNNING";
    case CardState::Fault:
        return "FAULT";
    }
    // Reached only by a value outside the enumeration.
    return "FAULT";
}

void CardSession::SetLength(long long value)
{
    // Checked before locking, as kind_ does not change during the session's life; a refusal leaves
    // the former length in place. The other numeric settings work the same way.
    RefuseOutside("Length", kind_.length, value, kind_.name);
    std::lock_guard<std::mutex> hold(lock_);
    length_ = value;
}

void CardSession::SetAccumulations(long long value)
{
    RefuseOutside("Accumulations", kind_.accumulations, value, kind_.name);
    std::lock_guard<std::mutex> hold(lock_);
    accumulations_ = value;
}

void CardSession::SetTrigger(long long value)
{
    RefuseOutside("Trigger", kind_.trigger, value, kind_.name);
    std::lock_guard<std::mutex> hold(lock_);
    trigger_ = value;
}

void CardSession::SetSensor(const std::string& name)
{
    // Two different refusals follow: a name that no sensor kind has, and a known sensor that this
    // card does not serve. Either one leaves the current sensor selected.
    const adccard::SensorKind* sensor = adccard::FindSensorKind(name.c_str());
    if (!sensor) throw Refused{"UnknownSensor", "unknown sensor \"" + name + "\": pt100, analog or tsic"};
    if (!adccard::ServesSensor(kind_, sensor->code))
        throw Refused{"UnknownSensor", std::string("the ") + kind_.name + " card has no " + sensor->title};
    std::lock_guard<std::mutex> hold(lock_);
    sensor_ = sensor->code;
    // Done under the lock because the simulated models are also what a concurrent card request
    // would be reading.
    platform_->Present(sensor_);
}

long long CardSession::Length() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return length_;
}

long long CardSession::Accumulations() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return accumulations_;
}

long long CardSession::Trigger() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return trigger_;
}

std::string CardSession::Sensor() const
{
    std::lock_guard<std::mutex> hold(lock_);
    // The lookup is dereferenced unchecked: sensor_ holds either kAdcPt100 or a code that came
    // from a sensor kind found by name.
    return adccard::SensorKindOf(sensor_)->name;
}

// The caller holds the lock and keeps it through the action that follows; otherwise another thread
// could start an acquisition between the check and the action.
void CardSession::RefuseWhileRunning(const char* what) const
{
    if (state_ == CardState::Running)
        throw Refused{"Running", std::string("an acquisition is running: ") + what +
                                     " is refused until it ends or is stopped"};
}

void CardSession::RefuseInFault() const
{
    if (state_ == CardState::Fault) throw Refused{"CardFault", "the card is in FAULT: " + status_};
}

// For callers that may throw to a client. The lock they hold is released as the exception unwinds.
// ReadData and Poll set Fault themselves instead, since Poll must not throw.
void CardSession::Fail(const std::string& operation, int code)
{
    Note(operation.c_str(), code);
    state_ = CardState::Fault;
    status_ = operation + " failed: " + CodeText(code, operation);
    throw Refused{"CardFault", status_};
}

// Called with the lock held. A fresh CADC: after a driver went away, the old
// object's handle belongs to a card that is no more.
bool CardSession::TakeCard(std::string& why)
{
    // Destroyed first on purpose: assigning the new object directly would build it while the old
    // one still existed, and the old one could still have the card open.
    adc_.reset();
    adc_ = std::make_unique<CADC>(*platform_->platform, setup_.cardType);
    // Only the trigger is passed on here; length and accumulations wait for ADStart. All settings
    // live in the session, so they survive the change of object.
    const int code = adc_->ADConfig(static_cast<char>(trigger_), setup_.port, setup_.cardType);
    Note("ADConfig", code);
    if (code == 0) {
        state_ = CardState::On;
        status_ = std::string("The ") + kind_.title + (Simulated() ? " (simulated)" : "") + " is idle";
        return true;
    }
    why = "ADConfig failed: " + CodeText(code, "ADConfig");
    // A port card is not opened through the device layer, so that layer's last failure would say
    // nothing about it.
    if (!kind_.portCard) {
        const std::string reason = NoCardReason(platform_->platform->Device().LastFailure());
        if (!reason.empty()) why += ": " + reason;
    }
    state_ = CardState::Fault;
    status_ = why;
    return false;
}

// Allowed in Fault, unlike Start and Stop, because this is how a client gets out of it. Data and
// count of earlier acquisitions are kept.
void CardSession::Configure()
{
    std::lock_guard<std::mutex> hold(lock_);
    RefuseWhileRunning("Configure");
    std::string why;
    if (!TakeCard(why)) throw Refused{"CardFault", why};
}

void CardSession::Start()
{
    std::lock_guard<std::mutex> hold(lock_);
    RefuseWhileRunning("Start");
    RefuseInFault();
    // The narrowing casts rely on the setters having held each value to the card's range.
    const int code = adc_->ADStart(static_cast<char>(trigger_), static_cast<adc_long>(length_),
                                   static_cast<adc_long>(accumulations_), setup_.port, setup_.cardType);
    if (code != 0) Fail("ADStart", code);
    Note("ADStart", 0);
    // The settings may change while it runs; they are for the next one.
    startedLength_ = length_;
    state_ = CardState::Running;
    // Notified with the lock held, so the waiting thread can go on only after this method returns
    // and sees the new state and status together.
    started_.notify_all();
    status_ = "Acquiring " + std::to_string(length_) + " points of " + std::to_string(accumulations_) +
              " accumulations";
}

void CardSession::Stop()
{
    // Leaves last_ and the acquisition count alone: a stopped acquisition delivers no data, and
    // with the state back at On the next Poll no longer asks whether it is over.
    std::lock_guard<std::mutex> hold(lock_);
    RefuseInFault();
    const int code = adc_->ADStop();
    Note("ADStop", code);
    // Stopping an idle card is no failure a client need hear of.
    if (code != 0 && state_ == CardState::Running) Fail("ADStop", code);
    state_ = CardState::On;
    status_ = std::string("The ") + kind_.title + " is idle (the last acquisition was stopped)";
}

void CardSession::StopAll()
{
    std::lock_guard<std::mutex> hold(lock_);
    RefuseInFault();
    const int code = adc_->ADStopAll();
    Note("ADStopAll", code);
    // Unlike Stop, a failure here counts even when the session itself had nothing running.
    if (code != 0) Fail("ADStopAll", code);
    state_ = CardState::On;
    status_ = std::string("The ") + kind_.title + " is idle (every acquisition was stopped)";
}

// Called with the lock held, once the card said the acquisition is over.
void CardSession::ReadData()
{
    // Sized by the length the acquisition began with, as SetLength may have changed length_ since.
    // With 1024 points the block has 2048 words, and word 2 starts at index 1024.
    const auto points = static_cast<std::size_t>(adccard::PointsDelivered(kind_, startedLength_));
    auto next = std::make_shared<Acquisition>();
    next->words.assign(2 * points, 0);
    // The vector's storage is handed over as adc_ulong, so both types must have one size, or the
    // library would write past the block or at the wrong places.
    static_assert(sizeof(adc_ulong) == sizeof(std::uint32_t));
    const int code = adc_->DataRead(reinterpret_cast<adc_ulong*>(next->words.data()),
                                    reinterpret_cast<adc_ulong*>(next->words.data() + points));
    if (code != 0) {
        Note("DataRead", code);
        state_ = CardState::Fault;
        status_ = "DataRead failed: " + CodeText(code, "DataRead");
        return;
    }
    // The legacy card may deliver fewer points than it was asked for.
    const auto real = static_cast<std::size_t>(adc_->GetAdAcqlen());
    next->points = points;
    if (real < points) {
        // Closes the gap between the two rows. If 1000 of 1024 points came, word 2 moves from
        // indices 1024 to 2023 down to 1000 to 1999, and the block is cut to 2000 words. The
        // ranges overlap, which a forward copy allows because the destination starts before the
        // source.
        std::copy(next->words.begin() + static_cast<long>(points),
                  next->words.begin() + static_cast<long>(points + real),
                  next->words.begin() + static_cast<long>(real));
        next->words.resize(2 * real);
        next->points = real;
    }
    // last_ is never null: it begins as an empty acquisition numbered 0, so the first one here
    // becomes 1. Readers still holding the former object keep it intact after the replacement.
    next->number = last_->number + 1;
    last_ = std::move(next);
    Note("DataRead", 0);
    state_ = CardState::On;
    status_ = "Acquisition " + std::to_string(last_->number) + " ended: " + std::to_string(last_->points) +
              " points";
}

bool CardSession::Poll()
{
    std::lock_guard<std::mutex> hold(lock_);
    if (state_ == CardState::Running) {
        // Three kinds of answer: 1 is over, 0 is not yet, anything else is a status code.
        const int over = adc_->IsAcqOver();
        if (over == 1) {
            ReadData();
            // ReadData has left Running either way, so the end is reported once; it is On only if
            // the data were stored, and a failed read answers false.
            return state_ == CardState::On;
        }
        if (over != 0) {
            Note("IsAcqOver", over);
            state_ = CardState::Fault;
            status_ = "IsAcqOver failed: " + CodeText(over, "IsAcqOver");
            return false;
        }
        // IsAcqOver answers "not over" also when the card does not answer at all.
        if (++idlePolls_ % (kProbeEvery * 100) != 0 || !kind_.peripheralLines) return false;
    } else if (++idlePolls_ % kProbeEvery != 0) {
        return false;
    }
    if (state_ == CardState::Fault) {
        std::string why;
        // Success sets On and failure renews the status text; neither is an ended acquisition, so
        // the answer is false.
        TakeCard(why);
        return false;
    }
    if (!kind_.peripheralLines) return false;
    unsigned char status = 0;
    const int code = adc_->ReadLSwitch(status);
    // Only a failure is noted, so that a quiet probe does not overwrite the status of the client's
    // own last operation.
    if (code != 0) {
        Note("ReadLSwitch", code);
        state_ = CardState::Fault;
        status_ = "the card does not answer (ReadLSwitch: " + CodeText(code, "ReadLSwitch") + ")";
    }
    return false;
}

void CardSession::WaitWhileIdle(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> hold(lock_);
    // The condition is tested before waiting as well, so a Start or Wake that came earlier is not
    // missed.
    started_.wait_for(hold, limit, [this] { return state_ == CardState::Running || woken_; });
    // A wake-up is spent by the wait that returns, so the next call waits again.
    woken_ = false;
}

void CardSession::Wake()
{
    std::lock_guard<std::mutex> hold(lock_);
    woken_ = true;
    started_.notify_all();
}

CardState CardSession::State() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return state_;
}

std::string CardSession::Status() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return status_;
}

// Counts acquisitions whose data were read; stopped and failed ones do not raise it.
std::uint64_t CardSession::AcquisitionCount() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return last_->number;
}

int CardSession::LastStatusCode() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return lastCode_;
}

std::string CardSession::LastStatusName() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return AdcStatusNameFor(lastCode_, lastOperation_.c_str());
}

// The lock must be held, so that code and operation stay a pair for LastStatusName.
void CardSession::Note(const std::string& operation, int code)
{
    lastCode_ = code;
    lastOperation_ = operation;
}

std::shared_ptr<const Acquisition> CardSession::Last() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return last_;
}

double CardSession::Temperature(bool& valid)
{
    std::lock_guard<std::mutex> hold(lock_);
    RefuseInFault();
    float celsius = NAN;
    const int code = adc_->ReadTem(celsius, sensor_);
    Note("ReadTem", code);
    // A failed reading refuses this request but leaves the state as it is; the same holds for the
    // peripheral lines. `valid` is then not written.
    if (code != 0) throw Refused{"CardFailed", "ReadTem failed: " + CodeText(code, "ReadTem")};
    valid = adccard::ReadingInRange(*adccard::SensorKindOf(sensor_), celsius);
    return celsius;
}

const char* CardSession::LineName(int line)
{
    // In the order of enum Line, as is the table in LineHighest. The index is not checked, so
    // `line` must be from 0 to kLines - 1.
    static const char* const names[kLines] = {"Relay", "LED", "Key", "PowerMonitor", "Switch"};
    return names[line];
}

unsigned long CardSession::LineHighest(int line)
{
    // Widths of 24, 16 and three times 8 bits; WriteLine relies on them for its narrowing casts to
    // lose nothing.
    static const unsigned long highest[kLines] = {0xFFFFFF, 0xFFFF, 0xFF, 0xFF, 0xFF};
    return highest[line];
}

unsigned long CardSession::ReadLine(int line)
{
    std::lock_guard<std::mutex> hold(lock_);
    if (!kind_.peripheralLines)
        throw Refused{"NoSuchLine", std::string("the ") + kind_.name + " card has no peripheral lines"};
    RefuseInFault();
    int code = 0;
    unsigned long value = 0;
    switch (line) {
    case kRelay: {
        adc_ulong v = 0;
        code = adc_->ReadRelay(v);
        // Keeps the low 24 bits, so a value read is always within what WriteLine accepts.
        value = v & 0xFFFFFF;
        break;
    }
    case kLed: {
        unsigned short v = 0;
        code = adc_->ReadLED(v);
        value = v;
        break;
    }
    case kKey: {
        unsigned char v = 0;
        code = adc_->ReadKey(v);
        value = v;
        break;
    }
    case kPowerMonitor: {
        unsigned char v = 0;
        code = adc_->ReadPwrMon(v);
        value = v;
        break;
    }
    default: {
        unsigned char v = 0;
        code = adc_->ReadLSwitch(v);
        value = v;
        break;
    }
    }
    // Noted before the check, so that LastStatusCode also tells of a failed request.
    Note(LineOperation(line, false), code);
    if (code != 0)
        throw Refused{"CardFailed", std::string("reading ") + LineName(line) +
                                        " failed: " + CodeText(code, LineOperation(line, false))};
    return value;
}

void CardSession::WriteLine(int line, unsigned long value)
{
    // Comes before the questions about the card, so a value too large is refused as OutOfRange
    // even on a card without lines. Writing 0x10000 to the LED gives "LED 0x10000 is outside its
    // range 0 to 0xFFFF".
    if (value > LineHighest(line)) {
        char text[120];
        std::snprintf(text, sizeof text, "%s 0x%lX is outside its range 0 to 0x%lX", LineName(line), value,
                      LineHighest(line));
        throw Refused{"OutOfRange", text};
    }
    std::lock_guard<std::mutex> hold(lock_);
    if (!kind_.peripheralLines)
        throw Refused{"NoSuchLine", std::string("the ") + kind_.name + " card has no peripheral lines"};
    RefuseInFault();
    int code = 0;
    switch (line) {
    case kRelay:
        code = adc_->WriteRelay(static_cast<adc_ulong>(value));
        break;
    case kLed:
        code = adc_->WriteLED(static_cast<unsigned short>(value));
        break;
    case kKey:
        code = adc_->WriteKey(static_cast<unsigned char>(value));
        break;
    case kPowerMonitor:
        code = adc_->WritePwrMon(static_cast<unsigned char>(value));
        break;
    default:
        code = adc_->WriteLSwitch(static_cast<unsigned char>(value));
        break;
    }
    Note(LineOperation(line, true), code);
    if (code != 0)
        throw Refused{"CardFailed", std::string("writing ") + LineName(line) +
                                        " failed: " + CodeText(code, LineOperation(line, true))};
}

bool CardSession::SwitchReady()
{
    std::lock_guard<std::mutex> hold(lock_);
    if (!kind_.peripheralLines)
        throw Refused{"NoSuchLine", std::string("the ") + kind_.name + " card has no peripheral lines"};
    RefuseInFault();
    const int answer = adc_->IsLSwitchReady();
    // The library answers with one integer for both purposes: 0 and 1 are the reply itself, and
    // other values are status codes.
    if (answer != 0 && answer != 1)
        throw Refused{"CardFailed", "IsLSwitchReady failed: " + CodeText(answer, "IsLSwitchReady")};
    return answer == 1;
}

}  // namespace adctango
