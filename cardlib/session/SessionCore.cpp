/*
 * Runs a card session's calls against the card and keeps the state they leave behind. A call
 * passes Enter, configures the card through EnsureOpen if it is not open yet, and hands a closure
 * to Call, which gives it to the runner either on the caller's thread or on a card thread. The
 * closure leaves its result in a CardOutcome; Note turns the status into the session's last status
 * and fault, and Changed wakes those who wait. m_ guards that state and is not held while a
 * closure runs on the card, so State can answer during a slow call. Begin must come before the
 * first call, since it makes the runner.
 */
#include "SessionCore.h"

#include <chrono>
#include <cstdio>
#include <random>

#include "AdcStatus.h"
#include "CardKind.h"

namespace adccard {

using session::CardAccess;
using session::CardOutcome;
using session::Clock;
using session::Deadline;

namespace {

// Mixes three sources into 64 bits by xor: the steady clock, a count of identities made in this
// process, and random_device where it works. The multipliers are odd, so different clock values or
// counts stay different after the multiplication modulo 2^64.
std::string NewIdentity()
{
    // Atomic because sessions may be made on several threads at once: each gets its own count even
    // if the clock reads the same for both.
    static std::atomic<std::uint64_t> made{0};
    std::uint64_t bits = std::uint64_t(Clock::now().time_since_epoch().count()) * 0x9E3779B97F4A7C15ull;
    bits ^= ++made * 0xBF58476D1CE4E5B9ull;
    try {
        std::random_device random;
        bits ^= (std::uint64_t(random()) << 32) ^ random();
    } catch (const std::exception&) {
        // No source of randomness: the clock and the count still tell sessions apart.
    }
    // 16 hex digits and the terminating null; %016llx pads with zeros, so the identity has the
    // same length whatever the bits.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
    return text;
}

// A sensor set in the options wins, with 0 meaning unset. Otherwise a simulated card uses the
// sensor of its simulated world, and any other source falls back to kAdcPt100.
int SensorOf(const CardSpec& spec, const SessionOptions& options)
{
    if (options.sensor != 0) return options.sensor;
    return spec.source == CardSource::kSimulated ? spec.world.sensor : kAdcPt100;
}

// A negative value prints as its 64-bit two's complement, so -1 gives 0xFFFFFFFFFFFFFFFF. That is
// the longest result, 18 characters and a null, and fits the buffer.
std::string Hex(long long value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

// The switch, key and power monitor lines read into a byte and share the assignment after the
// switch; LEDs (16 bits) and relays (adc_ulong) set value themselves and return early, as that
// assignment would overwrite them with byte's 0. The status is returned as it came, and value
// means something only when it is 0.
int ReadOn(CADC& adc, PeripheralLineId line, adc_ulong& value)
{
    unsigned char byte = 0;
    unsigned short word = 0;
    int status = 0;
    switch (line) {
    case PeripheralLineId::kSwitch:
        status = adc.ReadLSwitch(byte);
        break;
    case PeripheralLineId::kKey:
        status = adc.ReadKey(byte);
        break;
    case PeripheralLineId::kPowerMonitor:
        status = adc.ReadPwrMon(byte);
        break;
    case PeripheralLineId::kLeds:
        status = adc.ReadLED(word);
        value = word;
        return status;
    case PeripheralLineId::kRelays:
        value = 0;
        return adc.ReadRelay(value);
    }
    value = byte;
    return status;
}

// The casts cut value to the width the CADC member takes. WriteLine has checked it against the
// line's highest value beforehand; nothing is checked here.
int WriteOn(CADC& adc, PeripheralLineId line, adc_ulong value)
{
    switch (line) {
    case PeripheralLineId::kSwitch:
        return adc.WriteLSwitch(static_cast<unsigned char>(value));
    case PeripheralLineId::kKey:
        return adc.WriteKey(static_cast<unsigned char>(value));
    case PeripheralLineId::kPowerMonitor:
        return adc.WritePwrMon(static_cast<unsigned char>(value));
    case PeripheralLineId::kLeds:
        return adc.WriteLED(static_cast<unsigned short>(value));
    case PeripheralLineId::kRelays:
        return adc.WriteRelay(value);
    }
    // Reached only for an id that has no case above; LineOrThrow turns away ids beyond the table
    // of lines before a request is made.
    return kAdcStopFailed;
}

}  // namespace

std::string session::StatusText(int status, const char* operation)
{
    return std::to_string(status) + " (" + AdcStatusNameFor(status, operation) + ")";
}

// Makes no runner yet: the thread runner's callback needs weak_from_this, which yields nothing
// until a shared_ptr owns the object. The generation and process id are taken here so that InChild
// and Enter can later tell a forked child from the process that opened the card.
SessionCore::SessionCore(const CardSpec& spec, const SessionOptions& options,
                         std::unique_ptr<session::SessionPlatform> platform, std::mutex* programLock)
    : identity_(NewIdentity()),
      spec_(spec),
      options_(options),
      sensor_(SensorOf(spec, options)),
      generation_(session::ProcessGeneration()),
      pid_(session::ProcessId()),
      platform_(std::move(platform)),
      programLock_(programLock)
{
}

// A platform that may not block gets a runner on the caller's own thread, which also takes the
// program's lock; otherwise a card thread runs the calls and reports back through Changed.
void SessionCore::Begin()
{
    if (!platform_->MayBlock()) {
        runner_ = session::MakeInlineRunner(platform_, programLock_);
        return;
    }
    // The callback holds a weak pointer because the session owns the runner: a shared one would
    // form a cycle and the session would never be destroyed. A callback that comes after the last
    // owner has gone does nothing.
    runner_ = session::MakeCardThread(platform_, [weak = weak_from_this()] {
        if (const std::shared_ptr<SessionCore> core = weak.lock()) core->Changed();
    });
}

SessionCore::~SessionCore()
{
    // Destroying a std::thread that is still joinable ends the program through std::terminate.
    // Close joins server_, but it returns early in a forked child, where there is no such thread
    // to join.
    if (server_.joinable()) server_.detach();
}

void SessionCore::Enter() const
{
    // Comes before the lock: fork() copies m_ as it stands, and if another thread of the parent
    // held it then, nobody in the child would ever release it.
    if (InChild())
        throw SessionError(SessionError::kForked,
                           "this card was opened by process " + std::to_string(pid_) +
                               " before fork(): a child process opens a card of its own");
    std::lock_guard<std::mutex> hold(m_);
    if (closed_) throw SessionError(SessionError::kClosed, "the card session is closed");
}

// The call's own limit replaces the session's, even when it is zero: a control.limit of 0 with a
// requestLimit of 5 s gives a Deadline without a limit, as Deadline takes only values above zero
// as limits.
Deadline SessionCore::RequestDeadline(const CallControl& control) const
{
    if (control.limit) return Deadline(std::chrono::duration_cast<Clock::duration>(*control.limit));
    return Deadline(std::chrono::duration_cast<Clock::duration>(options_.requestLimit));
}

SessionError SessionCore::Failed(SessionError::Kind kind, const std::string& what, int status,
                                 const char* operation) const
{
    return SessionError(kind, "card \"" + spec_.Text() + "\": " + what, status, operation ? operation : "");
}

// Wakes both kinds of waiter: threads on changed_ and programs watching the completion descriptor.
// It takes no lock itself, and the callers here release m_ first, so a woken thread need not wait
// for it.
void SessionCore::Changed()
{
    changed_.notify_all();
    completion_.Signal();
}

void SessionCore::SetFault(const std::string& text)
{
    bool flipped;
    {
        std::lock_guard<std::mutex> hold(m_);
        // Only a move between fault and no fault counts as a change; one fault text replacing
        // another is stored without waking anybody.
        flipped = fault_.empty() != text.empty();
        fault_ = text;
    }
    if (flipped) Changed();
}

void SessionCore::Note(const char* operation, int status)
{
    bool flipped;
    {
        std::lock_guard<std::mutex> hold(m_);
        lastStatus_ = status;
        lastOperation_ = operation;
        // The usual case, a success after a success, changes nothing else.
        if (status == 0 && fault_.empty()) return;
        // True when the fault appears or goes away. No fault and status 105 compares true with
        // false, so waiters are woken; an old fault and status 105 compares false with false, so
        // only the text changes.
        flipped = fault_.empty() != (status == 0);
        fault_ = status == 0 ? std::string()
                             : std::string(operation) + " failed: " + session::StatusText(status, operation);
    }
    if (flipped) Changed();
}

// Runs one closure on the card and returns its outcome. A status code in the outcome is not judged
// here: callers pass it to Note or examine it themselves.
CardOutcome SessionCore::Call(const char* operation, session::CardCall call, const CallControl& control,
                              bool urgent)
{
    // Calls on the caller's own thread never block: they need no deadline.
    Deadline deadline = runner_->Inline() ? Deadline() : RequestDeadline(control);
    const std::function<bool()>* cancelled = control.cancelled ? &control.cancelled : nullptr;
    try {
        return runner_->Run(operation, std::move(call), deadline, cancelled, urgent);
    } catch (const SessionError& e) {
        // A call that timed out or found the card stuck brings no outcome back, so Note never sees
        // it; the fault is recorded here instead. Other kinds, such as a caller's cancel, say
        // nothing about the card and leave the fault as it was.
        if (e.kind() == SessionError::kTimeout || e.kind() == SessionError::kStuck) SetFault(e.what());
        throw;
    }
}

// A port card at a real base: the machine must grant its ports first, which a
// program without the right is told as a card it cannot have.
void SessionCore::CheckPorts(const CallControl& control)
{
    if (spec_.source != CardSource::kPort) return;
    const auto base = static_cast<std::uint16_t>(spec_.port);
    const std::uint32_t window = Kind().portWindow;
    // Base and window are captured by value, as in the other closures passed to Call: after a
    // timeout the request may still be running when this function has already returned.
    const CardOutcome out = Call(
        "ports",
        [base, window](CardAccess& c, CardOutcome& o) {
            o.value = c.platform->Ports().Request(base, window) ? 1 : 0;
        },
        control);
    if (out.value == 1) return;
    DeviceAccess::Failure failure;
    failure.reason = DeviceAccess::Failure::kDenied;
    // The last port is inclusive, hence the minus 1: base 0x0300 with a window of 0x10 reads
    // "0x0300-0x030F".
    std::snprintf(failure.where, sizeof failure.where, "I/O ports 0x%04X-0x%04X", unsigned(base),
                  unsigned(std::uint16_t(base + window - 1)));
    const std::string what = std::string("the system refused access to ") + failure.where + " of the " +
                             Kind().title + ": " + session::PortAccessAdvice();
    SetFault(what);
    throw SessionError(SessionError::kNoCard, "card \"" + spec_.Text() + "\": " + what, 0, "ADConfig",
                       &failure);
}

// Takes the card or sets it up again, and records whether it is open. After a failure opened_ is
// false, so the next call that needs the card comes back here through EnsureOpen with trigger 0.
// The trigger's range is checked by Open, not here.
void SessionCore::Configure(int trigger, const CallControl& control)
{
    CheckPorts(control);
    const int code = Kind().code, port = spec_.port;
    const CardOutcome out = Call(
        "ADConfig",
        [trigger, code, port](CardAccess& c, CardOutcome& o) {
            if (!c.adc) c.adc = std::make_unique<CADC>(*c.platform);
            o.status = c.adc->ADConfig(static_cast<char>(trigger), port, code);
            if (o.status == 0) return;
            // A card that could not be had is looked for afresh next time.
            const DeviceAccess::Failure why = c.platform->Device().LastFailure();
            if (why.reason != DeviceAccess::Failure::kNone)
                o.failure = std::make_unique<DeviceAccess::Failure>(why);
            // While the card object is gone, closures that find c.adc null answer kAdcNoBackend
            // instead of using it.
            c.adc.reset();
        },
        control);
    Note("ADConfig", out.status);
    // Locked only after Note has returned, since Note locks m_ itself and a std::mutex must not be
    // locked twice by one thread. For the same reason the branch below sets fault_ directly and
    // not through SetFault.
    std::lock_guard<std::mutex> hold(m_);
    opened_ = out.status == 0;
    if (opened_) {
        measuring_ = Kind().configureStartsSensor || Kind().code == kAdcLegacyCard;
        return;
    }
    // Where the device layer gave a reason, its text replaces the status text Note just stored and
    // the error is kNoCard. Port cards, and failures without a reason, are reported as
    // kCardFailed.
    if (out.failure && !Kind().portCard) {
        fault_ = FailureText(*out.failure);
        throw SessionError(SessionError::kNoCard, "card \"" + spec_.Text() + "\": " + fault_, out.status,
                           "ADConfig", out.failure.get());
    }
    throw Failed(SessionError::kCardFailed, "ADConfig failed: " + session::StatusText(out.status, "ADConfig"),
                 out.status, "ADConfig");
}

// The check has a block of its own so that m_ is free again before Configure, which locks it.
void SessionCore::EnsureOpen(const CallControl& control)
{
    {
        std::lock_guard<std::mutex> hold(m_);
        if (opened_) return;
    }
    Configure(0, control);
}

// Serves both Open and Configure; the flag changes only the word in the busy message. The trigger
// is checked before anything reaches the card.
void SessionCore::Open(int trigger, const CallControl& control, bool open)
{
    Enter();
    if (!Kind().trigger.Contains(trigger))
        throw SessionError(SessionError::kOutOfRange,
                           "trigger " + std::to_string(trigger) + " is outside the " + Kind().title +
                               "'s range 0 to " + std::to_string(Kind().trigger.highest));
    {
        std::lock_guard<std::mutex> hold(m_);
        // A slot also exists between the calls of a split acquisition, when no thread serves it,
        // and setting up the card then is refused too.
        if (slot_)
            throw SessionError(SessionError::kBusy, std::string(open ? "Open" : "Configure") +
                                                        ": acquisition " + std::to_string(slot_->number) +
                                                        " of this session runs");
    }
    Configure(trigger, control);
}

// Puts a missing sensor, a failed read or a saturated value into the reading's state and why, and
// does not throw for them; a timeout or cancel inside Call still throws. The id must be a known
// sensor kind, because SensorKindOf is dereferenced unchecked; Temperature makes sure of that.
TemperatureReading SessionCore::ReadSensor(int sensor, const CallControl& control)
{
    TemperatureReading r;
    r.sensor = sensor;
    const SensorKind* span = SensorOn(Kind(), sensor);
    if (!span) {
        r.why = std::string("the ") + Kind().title + " has no " + SensorKindOf(sensor)->title;
        return r;
    }
    {
        std::lock_guard<std::mutex> hold(m_);
        if (!measuring_) {
            r.status = kAdcNoTemperature;
            r.why = "the temperature measurement is off since StopAll; Configure switches it on";
            return r;
        }
    }
    const CardOutcome out = Call(
        "ReadTem",
        [sensor](CardAccess& c, CardOutcome& o) {
            o.status = c.adc ? c.adc->ReadTem(o.celsius, sensor) : kAdcNoBackend;
        },
        control);
    Note("ReadTem", out.status);
    if (out.status != 0) {
        r.state = TemperatureReading::kFailed;
        r.status = out.status;
        r.why = "ReadTem failed: " + session::StatusText(out.status, "ReadTem");
        return r;
    }
    // The rejected value goes into the text only; r.celsius is not set, so it cannot pass for a
    // measurement.
    if (!ReadingInRange(*span, out.celsius)) {
        char text[240];
        std::snprintf(
            text, sizeof text,
            "the %s reads %.3f degC, at or beyond the end of its range (%.3f to %.3f degC): the sensor is "
            "saturated or not connected",
            span->title, double(out.celsius), double(span->lowest), double(span->highest));
        r.state = TemperatureReading::kSaturated;
        r.why = text;
        return r;
    }
    r.state = TemperatureReading::kMeasured;
    r.celsius = out.celsius;
    return r;
}

TemperatureReading SessionCore::Temperature(int sensor, const CallControl& control)
{
    Enter();
    if (!SensorKindOf(sensor))
        throw SessionError(SessionError::kOutOfRange,
                           "sensor " + std::to_string(sensor) +
                               " is no sensor kind: 201 (pt100), 202 (analog) or 203 (tsic)");
    EnsureOpen(control);
    return ReadSensor(sensor, control);
}

namespace {

// Checks the id before the card, so an invalid id is kOutOfRange on every kind of card. The sign
// is tested apart because -1 cast to size_t would be a huge number.
const PeripheralLine& LineOrThrow(const CardKind& kind, PeripheralLineId id)
{
    std::size_t count = 0;
    PeripheralLines(count);
    if (int(id) < 0 || std::size_t(id) >= count)
        throw SessionError(SessionError::kOutOfRange,
                           "peripheral line " + std::to_string(int(id)) + " is no line");
    if (!kind.peripheralLines)
        throw SessionError(
            SessionError::kNotOnThisCard,
            std::string("the ") + kind.title + " has no peripheral lines; they are the WDM card's");
    return PeripheralLineOf(id);
}

}  // namespace

long long SessionCore::ReadLine(PeripheralLineId id, const CallControl& control)
{
    Enter();
    const PeripheralLine& line = LineOrThrow(Kind(), id);
    EnsureOpen(control);
    const CardOutcome out = Call(
        line.readOperation,
        [id](CardAccess& c, CardOutcome& o) {
            adc_ulong value = 0;
            o.status = c.adc ? ReadOn(*c.adc, id, value) : kAdcNoBackend;
            o.value = value;
        },
        control);
    Note(line.readOperation, out.status);
    if (out.status != 0)
        throw Failed(SessionError::kCardFailed,
                     std::string("reading the ") + line.title +
                         " failed: " + session::StatusText(out.status, line.readOperation),
                     out.status, line.readOperation);
    // Keeps only the bits set in the line's highest value: with a highest of 0xFF, 0x1A5 is
    // returned as 0xA5.
    return out.value & line.highest;
}

void SessionCore::WriteLine(PeripheralLineId id, long long value, const CallControl& control)
{
    Enter();
    const PeripheralLine& line = LineOrThrow(Kind(), id);
    // Tested as a signed long long, before the cast to adc_ulong: a negative value would become a
    // large unsigned one there.
    if (value < 0 || value > (long long)line.highest)
        throw SessionError(SessionError::kOutOfRange, std::string("the ") + line.title + " value " +
                                                          Hex(value) + " is outside its range 0 to " +
                                                          Hex(line.highest));
    EnsureOpen(control);
    const auto v = static_cast<adc_ulong>(value);
    const CardOutcome out = Call(
        line.writeOperation,
        [id, v](CardAccess& c, CardOutcome& o) { o.status = c.adc ? WriteOn(*c.adc, id, v) : kAdcNoBackend; },
        control);
    Note(line.writeOperation, out.status);
    if (out.status != 0)
        throw Failed(SessionError::kCardFailed,
                     std::string("writing the ") + line.title +
                         " failed: " + session::StatusText(out.status, line.writeOperation),
                     out.status, line.writeOperation);
}

// A negative flag asks whether the switch is ready, any other whether that flag succeeded. Note is
// not called, so the answer leaves the last status and an earlier fault untouched.
bool SessionCore::Question(int flag, const CallControl& control)
{
    Enter();
    // Called only for its refusals: a card without peripheral lines throws here, before it is
    // opened.
    LineOrThrow(Kind(), PeripheralLineId::kSwitch);
    EnsureOpen(control);
    const char* operation = flag < 0 ? "IsLSwitchReady" : "IsLSwitchSuccess";
    const CardOutcome out = Call(
        operation,
        [flag](CardAccess& c, CardOutcome& o) {
            o.value = !c.adc     ? kAdcNoBackend
                      : flag < 0 ? c.adc->IsLSwitchReady()
                                 : c.adc->IsLSwitchSuccess(flag);
        },
        control);
    // The CADC members give yes, no and failure in one number: 1 and 0 are answers, anything else
    // is taken as a status code.
    if (out.value != 0 && out.value != 1)
        throw Failed(SessionError::kCardFailed,
                     std::string(operation) + " failed: " + session::StatusText(int(out.value), operation),
                     int(out.value), operation);
    return out.value == 1;
}

// Reports the first phase that applies: closed, stuck, running, fault, idle. A stuck request
// therefore hides the acquisition it belongs to, and an old fault shows only when nothing runs. A
// closed session is reported, not refused.
SessionState SessionCore::State() const
{
    // In a forked child this always throws kForked, before m_ or the runner is touched.
    if (InChild()) Enter();
    const std::optional<session::StuckRequest> stuck = runner_->Stuck();
    std::lock_guard<std::mutex> hold(m_);
    SessionState s;
    s.lastStatus = lastStatus_;
    s.lastOperation = lastOperation_;
    s.acquisitions = records_;
    s.lastNumber = lastNumber_;
    s.stale = stuck.has_value() && !closed_;
    if (closed_) {
        s.phase = SessionPhase::kClosed;
        s.text = "closed";
    } else if (stuck) {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stuck->since).count();
        s.phase = SessionPhase::kStuck;
        s.text = "stuck: " + stuck->operation + " has not returned for " + std::to_string(ms) +
                 " ms; the session answers again once it does";
    } else if (slot_) {
        s.phase = SessionPhase::kRunning;
        s.text = "running: acquisition " + std::to_string(slot_->number) + " of " +
                 std::to_string(slot_->asked.length) + " points x " +
                 std::to_string(slot_->asked.accumulations);
    } else if (!fault_.empty()) {
        s.phase = SessionPhase::kFault;
        s.text = "fault: " + fault_;
    } else {
        s.phase = SessionPhase::kIdle;
        s.text = std::string(opened_ ? "idle: card " : "idle: card not taken yet: ") + spec_.Text();
    }
    return s;
}

// Setting closed_ under the lock comes first: from then on Enter refuses new calls, and a second
// Close returns at once, even if the first is still at work.
void SessionCore::Close() noexcept
{
    if (InChild()) return;
    bool running;
    {
        std::lock_guard<std::mutex> hold(m_);
        if (closed_) return;
        closed_ = true;
        // ADStop is needed only for an acquisition that was started on the card and not yet
        // reported over; the answer is copied here because the closure runs without m_.
        running = slot_ && slot_->onCard && !slot_->over;
    }
    // Wakes waiting threads now, so that they can see closed_ before the runner is shut down; the
    // second call, at the end, tells that closing is done.
    Changed();
    try {
        runner_->Shutdown(
            [running](CardAccess& c, CardOutcome&) {
                if (c.adc && running) c.adc->ADStop();
                c.adc.reset();
            },
            options_.closeGrace);
    } catch (const std::exception&) {
        // Nothing of a close may fail: what could not be done is left behind.
    }
    // Joined without holding m_, which calls made by that thread need in order to finish.
    if (server_.joinable()) server_.join();
    Changed();
}

// Returns false without calling change when the platform has no simulated card. Otherwise change
// runs under the runner's card lock, which keeps it apart from requests at work on the card.
bool SessionCore::WithSimulatedCard(const std::function<void(SimulatedCard&)>& change)
{
    Enter();
    SimulatedCard card;
    if (!platform_->Simulated(card)) return false;
    return runner_->WithCardLock([&] { change(card); });
}

}  // namespace adccard
