/*
 * Runs a counted or open-ended series of acquisitions on one session and turns each way it can end
 * into one report. Run waits out the interval, asks the session for an acquisition, hands the
 * record to the sink and only then counts it, so the totals describe kept acquisitions alone. The
 * helpers share one RunReport, which starts as completed and stays so unless one of them writes
 * another end. A cancel is carried in a flag and written after the loop, while errors thrown by
 * the session are turned into the same report fields.
 */
#include "AcquisitionRun.h"

#include <algorithm>
#include <thread>

#include "CardKind.h"
#include "Deadline.h"

namespace adccard {

namespace {

using Steady = std::chrono::steady_clock;

// The longest single sleep in WaitInterval, and so the longest a cancel goes unnoticed between two
// acquisitions.
constexpr auto kAskEvery = std::chrono::milliseconds(20);

double Since(Steady::time_point t) { return std::chrono::duration<double>(Steady::now() - t).count(); }

// The report ended as `end` with the session's failure, where there is one.
void End(RunReport& report, RunEnd end, std::string why, SessionError::Kind failure = SessionError::kNone,
         int status = 0, std::string operation = {})
{
    report.end = end;
    report.why = std::move(why);
    report.failure = failure;
    report.status = status;
    report.operation = std::move(operation);
}

// Kinds without a case of their own, such as settings out of range or a closed session, count as a
// card failure.
RunEnd EndOf(SessionError::Kind failure)
{
    switch (failure) {
    case SessionError::kTimeout:
    case SessionError::kStuck:
        return RunEnd::kTimeout;
    case SessionError::kStopped:
    case SessionError::kInterrupted:
        return RunEnd::kInterrupted;
    default:
        return RunEnd::kCardFailed;
    }
}

void EndAsFailed(RunReport& report, const Acquisition& a)
{
    End(report, EndOf(a.failure), "acquisition " + std::to_string(a.number) + ": " + a.why, a.failure,
        a.status, a.operation);
}

// A temperature the session could not read ends the run after its acquisition
// was kept: NaN in its place would read as a card without that sensor.
bool TemperatureFailed(const Acquisition& a, RunReport& report)
{
    const TemperatureReading& t = a.temperature;
    if (t.state != TemperatureReading::kFailed) return false;
    const std::string why =
        "the temperature after acquisition " + std::to_string(a.number) + " could not be read: " + t.why;
    // A nonzero status is the card library's own answer. Without one the run ends as a timeout,
    // with status 0 in the report.
    if (t.status != 0)
        End(report, RunEnd::kCardFailed, why, SessionError::kCardFailed, t.status, "ReadTem");
    else
        End(report, RunEnd::kTimeout, why, SessionError::kTimeout, 0, "ReadTem");
    return true;
}

void Count(const Acquisition& a, RunReport& report)
{
    // Must come before the increment: done still being 0 is what marks the first kept acquisition.
    if (report.done == 0) report.firstStartNs = a.startNs;
    ++report.done;
    report.lastEndNs = a.endNs;
    if (a.temperature.state == TemperatureReading::kSaturated) ++report.saturated;
    if (!a.temperature.Measured()) return;
    const float c = a.temperature.celsius;
    // The NaN test is needed because std::min(NaN, c) returns NaN: its comparison is false and the
    // first argument wins, so no reading would ever replace the initial value.
    report.lowestCelsius = std::isnan(report.lowestCelsius) ? c : std::min(report.lowestCelsius, c);
    report.highestCelsius = std::isnan(report.highestCelsius) ? c : std::max(report.highestCelsius, c);
}

bool Cancelled(const RunHooks& hooks) noexcept { return hooks.cancelled && hooks.cancelled(); }

// The interval runs from one start to the next; false when cancelled meanwhile.
bool WaitInterval(std::chrono::nanoseconds interval, Steady::time_point started,
                  const RunHooks& hooks) noexcept
{
    const auto until = started + std::chrono::duration_cast<Steady::duration>(interval);
    // Sleeps in slices: with 70 ms left it sleeps 20, 20, 20 and 10 ms, asking for a cancel before
    // each. An interval already over returns true without asking, which is why Run asks again
    // itself.
    for (auto now = Steady::now(); now < until; now = Steady::now()) {
        if (Cancelled(hooks)) return false;
        std::this_thread::sleep_for(std::min<Steady::duration>(until - now, kAskEvery));
    }
    return true;
}

// The steady time of the record's own start, so that the interval holds between
// the starts the records carry (taken inside the session, later than the run's
// own stamp by however long the call took to reach the card).
Steady::time_point StartOf(const Acquisition& a, Steady::time_point before) noexcept
{
    // The record carries no start of its own, so the run's stamp stands.
    if (a.startNs == 0) return before;
    const Steady::time_point now = Steady::now();
    const std::int64_t sinceStart = session::UtcNow() - a.startNs;
    const Steady::time_point start =
        now - std::chrono::duration_cast<Steady::duration>(std::chrono::nanoseconds(sinceStart));
    // The offset comes from the UTC clock, which can be set forward meanwhile. The run's own stamp
    // is therefore the lower bound, or the next interval would be cut short.
    return std::max(start, before);
}

}  // namespace

const char* RunEndName(RunEnd end) noexcept
{
    switch (end) {
    case RunEnd::kCompleted:
        return "completed";
    case RunEnd::kInterrupted:
        return "interrupted";
    case RunEnd::kTimeout:
        return "timeout";
    case RunEnd::kCardFailed:
        return "card failed";
    case RunEnd::kSinkFailed:
        return "output failed";
    }
    return "unknown";
}

// Two words for each point delivered. A negative count is raised to zero before the cast to an
// unsigned size, which would otherwise ask for a huge vector.
AcquisitionRun::AcquisitionRun(CardSession& session, const RunPlan& plan)
    : session_(session),
      plan_(plan),
      words_(2 * std::size_t(std::max(0ll, PointsDelivered(session.Kind(), plan.settings.length))))
{
}

RunReport AcquisitionRun::Run(RunSink& sink, const RunHooks& hooks) noexcept
{
    RunReport report;
    CallControl control;
    control.limit = plan_.limit;
    control.cancelled = hooks.cancelled;
    const WordBuffer buffer{words_.data(), words_.size()};
    const Steady::time_point runStart = Steady::now();
    Steady::time_point started = runStart;
    bool cancelled = false;
    try {
        for (std::uint64_t i = 0; plan_.count == 0 || i < plan_.count; ++i) {
            // The first acquisition starts without a wait. The second question covers back to back
            // runs, where WaitInterval returns before it asks.
            cancelled = (i > 0 && !WaitInterval(plan_.interval, started, hooks)) || Cancelled(hooks);
            if (cancelled) break;
            started = Steady::now();
            const Acquisition a = session_.Acquire(plan_.settings, control, buffer);
            started = StartOf(a, started);
            if (!a.ok) {
                EndAsFailed(report, a);
                break;
            }
            std::string why;
            if (!sink.Take(a, why)) {
                // A write the caller's cancel broke off is the cancel's.
                cancelled = Cancelled(hooks);
                if (!cancelled) End(report, RunEnd::kSinkFailed, why);
                break;
            }
            Count(a, report);
            if (hooks.progress) hooks.progress(report.done, Since(runStart));
            // Comes after Count and the progress call, because the acquisition was kept and only
            // the run ends here.
            if (TemperatureFailed(a, report)) break;
        }
    } catch (const SessionError& e) {
        End(report, EndOf(e.kind()), e.what(), e.kind(), e.status(), e.operation());
    } catch (const std::exception& e) {
        End(report, RunEnd::kCardFailed, e.what(), SessionError::kCardFailed);
    }
    if (cancelled) End(report, RunEnd::kInterrupted, "cancelled by its caller", SessionError::kInterrupted);
    report.seconds = Since(runStart);
    return report;
}

}  // namespace adccard
