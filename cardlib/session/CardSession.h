#pragma once
/// \file
/// The card session: one card opened from one spec and owned for the session's
/// life, with the guarantees every program over it relies on made here, once.
///
/// - Two limits. No single request to the card (one control request, one read)
///   holds a caller past the request limit; an acquisition runs until it ends,
///   is stopped, or passes the acquisition limit (none: until stopped). A held
///   acquisition (external trigger) is no stuck request: Stop and StopAll from
///   any thread, and the caller's cancel, end it.
/// - On the in-process simulated cards and the port cards every card call runs on
///   the caller's thread under the session's card lock. On a device platform
///   (system, wdm:N, dir:) the calls run on a card thread of the session's own:
///   at the request limit the session interrupts the request (a driver answers
///   an interrupt with EINTR; on Windows the I/O is cancelled) and the call ends
///   with kTimeout. A request that still does not return is left behind: the
///   session is stuck (State().phase kStuck, kStuck for every call) until it
///   returns; Close() does not wait for it, and nothing is written into a
///   caller's memory after the caller left.
/// - Whole, one at a time: an acquisition (start, wait, read, stop, temperature)
///   never interleaves with another acquisition of the session; a second Acquire
///   waits its turn (its limit: kBusy), Start and BeginAcquire answer kBusy. Short
///   calls (Temperature, the lines, State) run between the polls of a wait.
/// - Close() from any thread ends every other thread's call with kClosed; in a
///   child process after fork() every call throws kForked, and the child's
///   destructor touches neither the card nor a lock a parent's thread may hold.
/// - One waiting rule: the first acquisition of given settings is polled at once
///   and then with pauses growing to 0.9 ms (its end seen within 1 ms); repeated
///   ones of the same settings that end after the same time sleep until just
///   before that time and are polled closely around it.
/// - Acquisitions are records (Acquisition): numbered within the session, named
///   by its Identity(); a failed one carries its reason and no data.
/// - A saturated sensor reads as kSaturated, and a port card with nothing at its
///   base (every word FloatingBusWord) fails its acquisition with kImplausible.
///
/// Nothing here prints. Every member may be called from any thread; the
/// destructor only once no other thread is inside a call (Close() first).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "AcquisitionRecord.h"
#include "CardKind.h"
#include "CardSpec.h"
#include "SessionApi.h"
#include "SessionError.h"

class AdcPlatform;
class IsaCardModel;
class LegacyCardModel;
class SimPortSpace;
class SimWdmCard;

namespace adccard {

class SessionCore;

/// The limits and choices of a session.
struct SessionOptions {
    /// No single request to the card holds a caller longer (0: no limit).
    std::chrono::milliseconds requestLimit{5000};
    /// How long an acquisition may run before it fails with kTimeout (0: until
    /// stopped); a call's CallControl::limit takes its place for that call.
    std::chrono::milliseconds acquisitionLimit{0};
    /// How long Close() gives the card's last calls (stopping an acquisition,
    /// letting the card go) before it leaves them behind.
    std::chrono::milliseconds closeGrace{1000};
    /// The sensor kind records read after the data (kAdcPt100, kAdcAnalogChip,
    /// kAdcTsic); 0: the one a simulated card's world has fitted, else PT100.
    int sensor = 0;
};

/// What one call may take, and how its caller cancels it.
struct CallControl {
    /// How long this call may wait: for Acquire the acquisition's limit, for
    /// Wait and Read the wait's, for the others the request limit. Unset: the
    /// session's own limit. The limit restarts after NoteContinued.
    std::optional<std::chrono::nanoseconds> limit;
    /// Asked at least every 20 ms while the call waits; true ends the call with
    /// kInterrupted (an acquisition it runs is stopped). Must not throw.
    std::function<bool()> cancelled;
};

/// What the session is doing.
enum class SessionPhase {
    kIdle,     ///< the card is free
    kRunning,  ///< an acquisition runs
    kFault,    ///< the last call to the card failed (text says how)
    kStuck,    ///< a request has not returned: every call answers kStuck until it does
    kClosed,   ///< Close() was called
};

/// "idle", "running", "fault", "stuck" or "closed". Static, never null.
ADC_SESSION_API const char* SessionPhaseName(SessionPhase phase) noexcept;

/// The session's state, as State() answers it without asking the card.
struct SessionState {
    SessionPhase phase = SessionPhase::kIdle;  ///< what it is doing
    std::string text;                          ///< for people: the phase with what it is about
    int lastStatus = 0;                        ///< the card library's last status code
    std::string lastOperation;                 ///< the CADC member that answered it
    std::uint64_t acquisitions = 0;            ///< acquisitions that ended (records made)
    std::uint64_t lastNumber = 0;              ///< the number of the last record, 0 before the first
    /// What the session knows from before a request that has not returned: the
    /// card has not been asked since.
    bool stale = false;
};

/// The world side of a session's simulated card: the one that runs (the WDM card,
/// or a port card with the port space it is attached to), the others null.
struct SimulatedCard {
    SimWdmCard* wdm = nullptr;          ///< the WDM card, on sim:wdm
    IsaCardModel* isa = nullptr;        ///< the ISA register card, on sim:isa
    LegacyCardModel* legacy = nullptr;  ///< the legacy port card, on sim:legacy
    SimPortSpace* ports = nullptr;      ///< the port space the port card is attached to
};

/// One card, opened from one spec, with the session's guarantees.
class ADC_SESSION_API CardSession {
public:
    /// Builds the card's platform from `spec` (for a simulated card the card and
    /// its world, here and nowhere else); the card is taken at Open or at the
    /// first call that needs it. kBadSpec for a spec that names what cannot be
    /// built (a device folder where the system finds cards otherwise).
    explicit CardSession(const CardSpec& spec, const SessionOptions& options = {})
    {
        SessionFault fault;
        Build(spec, options, fault);
        fault.ThrowIfAny();
    }
    /// A session over a platform the caller owns and keeps alive for the
    /// session's life (the Python module's simulated cards): a card of `kind` at
    /// port base `port`. Every card call runs on the caller's thread; `lock`,
    /// where given, is held around each, so that other threads changing the
    /// platform's world side take it too.
    CardSession(AdcPlatform& platform, const CardKind& kind, int port = kDefaultPortBase,
                std::mutex* lock = nullptr, const SessionOptions& options = {})
    {
        SessionFault fault;
        BuildOver(platform, kind, port, lock, options, fault);
        fault.ThrowIfAny();
    }
    /// Closes the session (see Close).
    ~CardSession();
    CardSession(const CardSession&) = delete;
    CardSession& operator=(const CardSession&) = delete;

    /// Takes the card (CADC, ADConfig with `trigger`); again: configures it
    /// again. kNoCard (failure() says why) or kCardFailed.
    void Open(int trigger = 0, const CallControl& control = {})
    {
        SessionFault fault;
        DoOpen(trigger, control, true, fault);
        fault.ThrowIfAny();
    }
    /// ADConfig again with `trigger`; kBusy while an acquisition runs.
    void Configure(int trigger, const CallControl& control = {})
    {
        SessionFault fault;
        DoOpen(trigger, control, false, fault);
        fault.ThrowIfAny();
    }

    /// One whole acquisition: start, wait for the end, read, stop, temperature.
    /// Waits its turn behind another one of the session (kBusy past its limit).
    /// Card failures, time limits and stops come back as a failed record; throws
    /// only kOutOfRange (settings, a buffer too small), kClosed, kForked, kBusy,
    /// kInterrupted (the acquisition was stopped and took its number). With a
    /// `buffer` the record's data are a view of it.
    Acquisition Acquire(const AcquisitionSettings& settings, const CallControl& control = {},
                        WordBuffer buffer = {})
    {
        SessionFault fault;
        Acquisition record = DoAcquire(settings, control, buffer, fault);
        fault.ThrowIfAny();
        return record;
    }

    /// Starts an acquisition for this thread to Wait for and Read; its number.
    /// A start the card fails is a record Read gives. kBusy while one runs.
    std::uint64_t Start(const AcquisitionSettings& settings, const CallControl& control = {})
    {
        SessionFault fault;
        const std::uint64_t number = DoStart(settings, control, fault);
        fault.ThrowIfAny();
        return number;
    }
    /// Waits until this thread's last Start has ended (over, failed or stopped).
    /// kTimeout when its limit passes first (the acquisition goes on), kNoData
    /// without a Start of this thread.
    void Wait(const CallControl& control = {})
    {
        SessionFault fault;
        DoWait(control, fault);
        fault.ThrowIfAny();
    }
    /// The record of this thread's last Start: waits for its end as Wait does,
    /// then reads the data and stops the card. Again: the same record.
    Acquisition Read(const CallControl& control = {}, WordBuffer buffer = {})
    {
        SessionFault fault;
        Acquisition record = DoRead(control, buffer, fault);
        fault.ThrowIfAny();
        return record;
    }

    /// Starts an acquisition the session runs on a thread of its own; its number.
    /// CompletionDescriptor() turns readable when it ended; TakeRecord gives it.
    std::uint64_t BeginAcquire(const AcquisitionSettings& settings)
    {
        SessionFault fault;
        const std::uint64_t number = DoBeginAcquire(settings, fault);
        fault.ThrowIfAny();
        return number;
    }
    /// The record of the last BeginAcquire once it ended, once; none before.
    std::optional<Acquisition> TakeRecord()
    {
        SessionFault fault;
        std::optional<Acquisition> record = DoTakeRecord(fault);
        fault.ThrowIfAny();
        return record;
    }

    /// Stops the card at once, from any thread; an acquisition that runs ends as
    /// a record with kStopped. StopAll also switches the temperature measurement
    /// off (Configure switches it on again).
    void Stop() { Halt(false); }
    /// See Stop.
    void StopAll() { Halt(true); }

    /// The temperature of sensor kind `sensor`, with whether it is one. Throws
    /// kOutOfRange for a code that is no sensor, and kTimeout, kStuck, kClosed,
    /// kForked, kInterrupted; what the card answers is in the reading.
    TemperatureReading Temperature(int sensor, const CallControl& control = {})
    {
        SessionFault fault;
        TemperatureReading reading = DoTemperature(sensor, control, fault);
        fault.ThrowIfAny();
        return reading;
    }
    /// The temperature in degC, or a throw: kImplausible (saturated),
    /// kCardFailed (the read failed, or the measurement is off), kNotOnThisCard.
    float Celsius(int sensor, const CallControl& control = {})
    {
        const TemperatureReading r = Temperature(sensor, control);
        if (r.Measured()) return r.celsius;
        const SessionError::Kind kind = r.state == TemperatureReading::kSaturated ? SessionError::kImplausible
                                        : r.status != 0                           ? SessionError::kCardFailed
                                                        : SessionError::kNotOnThisCard;
        throw SessionError(kind, r.why, r.status, "ReadTem");
    }

    /// The value of a peripheral line (kNotOnThisCard on a card without them,
    /// kCardFailed when the card fails the read).
    long long ReadLine(PeripheralLineId line, const CallControl& control = {})
    {
        SessionFault fault;
        const long long value = DoReadLine(line, control, fault);
        fault.ThrowIfAny();
        return value;
    }
    /// Sets a peripheral line; kOutOfRange for a value outside 0 to its highest.
    void WriteLine(PeripheralLineId line, long long value, const CallControl& control = {})
    {
        SessionFault fault;
        DoWriteLine(line, value, control, fault);
        fault.ThrowIfAny();
    }
    /// Whether the optical switch is ready (CADC::IsLSwitchReady).
    bool SwitchReady(const CallControl& control = {}) { return Question(-1, control); }
    /// Whether the switch reports success, with its position where
    /// `requirePosition` (CADC::IsLSwitchSuccess).
    bool SwitchSuccess(bool requirePosition, const CallControl& control = {})
    {
        return Question(requirePosition ? 1 : 0, control);
    }

    /// What the session is doing; never waits for the card.
    SessionState State() const
    {
        SessionFault fault;
        SessionState state = DoState(fault);
        fault.ThrowIfAny();
        return state;
    }

    /// Stops an acquisition the session started, lets the card go and ends every
    /// other thread's call with kClosed. Idempotent; gives the card's last calls
    /// SessionOptions::closeGrace and leaves a request that does not return behind.
    void Close() noexcept;

    /// A descriptor that turns readable when an acquisition of the session ended
    /// or its phase changed (an eventfd on Linux: read 8 bytes to clear it); -1
    /// where the system has none (Windows). It is readable once after the first
    /// call, so that a program asking only after an end misses none; a session
    /// nobody asked for its descriptor signals nothing.
    int CompletionDescriptor() const noexcept;

    /// Random per session: 16 hexadecimal digits, as records carry it.
    const std::string& Identity() const noexcept;
    /// The spec the session was made from.
    const CardSpec& Spec() const noexcept;
    /// The kind of its card.
    const CardKind& Kind() const noexcept;

    /// Runs `change` on the simulated card's world side under the card lock, so
    /// that it never meets a card call halfway; false (and `change` not run) for
    /// a session whose card is not simulated by it.
    bool WithSimulatedCard(const std::function<void(SimulatedCard&)>& change);

    /// For a program's SIGCONT handler (async-signal-safe): every time limit in
    /// flight, in every session, starts again, so that a process stopped (Ctrl-Z,
    /// SIGSTOP) does not spend its limits while stopped.
    static void NoteContinued() noexcept;

private:
    void Halt(bool all)
    {
        SessionFault fault;
        DoStop(all, fault);
        fault.ThrowIfAny();
    }
    bool Question(int flag, const CallControl& control)
    {
        SessionFault fault;
        const bool yes = DoQuestion(flag, control, fault);
        fault.ThrowIfAny();
        return yes;
    }

    void Build(const CardSpec& spec, const SessionOptions& options, SessionFault& fault) noexcept;
    void BuildOver(AdcPlatform& platform, const CardKind& kind, int port, std::mutex* lock,
                   const SessionOptions& options, SessionFault& fault) noexcept;
    void DoOpen(int trigger, const CallControl& control, bool open, SessionFault& fault) noexcept;
    Acquisition DoAcquire(const AcquisitionSettings& settings, const CallControl& control, WordBuffer buffer,
                          SessionFault& fault) noexcept;
    std::uint64_t DoStart(const AcquisitionSettings& settings, const CallControl& control,
                          SessionFault& fault) noexcept;
    void DoWait(const CallControl& control, SessionFault& fault) noexcept;
    Acquisition DoRead(const CallControl& control, WordBuffer buffer, SessionFault& fault) noexcept;
    std::uint64_t DoBeginAcquire(const AcquisitionSettings& settings, SessionFault& fault) noexcept;
    std::optional<Acquisition> DoTakeRecord(SessionFault& fault) noexcept;
    void DoStop(bool all, SessionFault& fault) noexcept;
    TemperatureReading DoTemperature(int sensor, const CallControl& control, SessionFault& fault) noexcept;
    long long DoReadLine(PeripheralLineId line, const CallControl& control, SessionFault& fault) noexcept;
    void DoWriteLine(PeripheralLineId line, long long value, const CallControl& control,
                     SessionFault& fault) noexcept;
    bool DoQuestion(int flag, const CallControl& control, SessionFault& fault) noexcept;
    SessionState DoState(SessionFault& fault) const noexcept;

    std::shared_ptr<SessionCore> core_;
};

}  // namespace adccard
