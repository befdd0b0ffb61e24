#pragma once
/// \file
/// A run of acquisitions on one card session: each acquisition started as soon as
/// the previous one was kept (or at the interval asked), handed as its record to a
/// sink, until the count is reached, the caller cancels, the card fails or stops
/// answering, or the sink cannot keep more. Every acquisition is the session's
/// Acquire: its limits, its waiting rule and its checks are the session's. The
/// run reads the data into a buffer of its own, made once: a record the sink gets
/// is a view of it, valid during Take only.
///
/// How a run ends, one of RunEnd, with the reason for people:
/// - kCompleted: the count was reached;
/// - kInterrupted: the caller's cancel (RunHooks::cancelled), or Stop/StopAll
///   from another thread;
/// - kTimeout: an acquisition did not end within its limit, or a request to the
///   card did not return within the request limit (the session then waits for
///   it: kStuck);
/// - kCardFailed: the card library answered a failure, or the card gave what is
///   no measurement (a port card with nothing at its port), or the temperature
///   the session reads after each acquisition could not be read: that
///   acquisition is kept, its temperature NaN, and the run ends there;
/// - kSinkFailed: the sink could not keep an acquisition.
/// A saturated sensor does not end the run: its acquisitions are kept with NaN
/// and counted (RunReport::saturated).

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "AcquisitionRecord.h"
#include "CardSession.h"
#include "SessionApi.h"
#include "SessionError.h"

namespace adccard {

/// What a run is asked to do.
struct RunPlan {
    /// Every acquisition's settings.
    AcquisitionSettings settings;
    /// The acquisitions of the run; 0: until cancelled.
    std::uint64_t count = 1;
    /// The least time from one start to the next; 0: back to back.
    std::chrono::nanoseconds interval{0};
    /// How long each acquisition may run (CallControl::limit); unset: the
    /// session's acquisition limit.
    std::optional<std::chrono::nanoseconds> limit;
};

/// Keeps the acquisitions of a run as they come. Take runs on the run's
/// thread, between two acquisitions, and must not throw.
class RunSink {
public:
    virtual ~RunSink() = default;
    /// Keeps `record` (ok, its data a view valid during the call); false, with
    /// `why` for people, when it could not: the run ends.
    virtual bool Take(const Acquisition& record, std::string& why) = 0;
};

/// How a run ended.
enum class RunEnd {
    kCompleted,    ///< the count was reached
    kInterrupted,  ///< the caller cancelled it, or Stop/StopAll ended an acquisition
    kTimeout,      ///< an acquisition or a request to the card passed its limit
    kCardFailed,   ///< the card failed, or gave what is no measurement
    kSinkFailed,   ///< the sink could not keep an acquisition
};

/// The words run files and summaries use: "completed", "interrupted",
/// "timeout", "card failed", "output failed"; "unknown" for any other value.
ADC_SESSION_API const char* RunEndName(RunEnd end) noexcept;

/// What a run did.
struct RunReport {
    RunEnd end = RunEnd::kCompleted;  ///< how it ended
    std::string why;                  ///< for people; empty when completed
    /// Where the session ended it (kTimeout, kCardFailed, kImplausible, ...):
    /// the session's kind, status code and operation; kNone otherwise.
    SessionError::Kind failure = SessionError::kNone;
    int status = 0;                 ///< the card library's status code of the failure, 0 where none
    std::string operation;          ///< the CADC member or the session's step that failed
    std::uint64_t done = 0;         ///< acquisitions the sink kept
    std::uint64_t saturated = 0;    ///< of them, those whose sensor was saturated
    std::int64_t firstStartNs = 0;  ///< UTC ns: the first kept acquisition's start (0: none)
    std::int64_t lastEndNs = 0;     ///< UTC ns: the last kept acquisition's end (0: none)
    float lowestCelsius = NAN;      ///< the lowest temperature measured; NaN without one
    float highestCelsius = NAN;     ///< the highest temperature measured; NaN without one
    double seconds = 0;             ///< from the first start to the end of the run
};

/// What the caller lends a run. Neither may throw.
struct RunHooks {
    /// Asked at least every 20 ms while the run waits, and before each start;
    /// true ends the run (kInterrupted), an acquisition that runs stopped.
    std::function<bool()> cancelled;
    /// After each acquisition kept: how many so far, and the seconds since the
    /// first start.
    std::function<void(std::uint64_t done, double seconds)> progress;
};

/// A run of acquisitions on a session, whose settings the session checks (an
/// acquisition outside the card kind's ranges ends the run as kCardFailed with
/// the session's kOutOfRange).
class ADC_SESSION_API AcquisitionRun {
public:
    /// A run on `session`, which must outlive it.
    AcquisitionRun(CardSession& session, const RunPlan& plan);

    /// Runs the plan; the card is stopped at the end. Never throws: every way it
    /// ends is in the report.
    RunReport Run(RunSink& sink, const RunHooks& hooks = {}) noexcept;

private:
    CardSession& session_;
    RunPlan plan_;
    std::vector<adc_ulong> words_;  // the run's one buffer: word 1 of every point, then word 2
};

}  // namespace adccard
