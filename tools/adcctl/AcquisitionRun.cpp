/*
 * Carries out a plan's acquisitions one after another on a single card. For each one, Run calls
 * Start, AwaitEnd and Collect in that order, hands the data to the sink, counts it, then waits out
 * the interval. A step that cannot go on writes the end and its reason into the report and returns
 * false, which breaks the loop. The steps share one word buffer, which the next acquisition
 * overwrites, and running_, which says whether an ADStop is still owed to the card when the loop
 * ends.
 */
#include "AcquisitionRun.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <limits>
#include <thread>

#include "AdcStatus.h"
#include "CADC.h"

namespace adctools {

namespace {

using Steady = std::chrono::steady_clock;

// Wall-clock time serves the reported timestamps alone. Timeout, interval and elapsed seconds use
// the steady clock, so setting the system time during a run does not disturb them.
std::int64_t UtcNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

double Since(Steady::time_point t) { return std::chrono::duration<double>(Steady::now() - t).count(); }

std::string Failure(const char* operation, int status)
{
    return std::string(operation) + " failed: " + std::to_string(status) + " (" +
           AdcStatusNameFor(status, operation) + ")";
}

std::string Seconds(double s)
{
    char text[32];
    // %g drops trailing zeros, so 10.0 gives "10 s" and 0.25 gives "0.25 s".
    std::snprintf(text, sizeof text, "%g s", s);
    return text;
}

}  // namespace

std::string SignalWord(int signal)
{
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
#ifdef SIGHUP
    case SIGHUP:
        return "SIGHUP";
#endif
    default:
        return "signal " + std::to_string(signal);
    }
}

std::size_t RunPlan::Points() const
{
    return static_cast<std::size_t>(adccard::PointsDelivered(*kind, length));
}

long long RunPlan::AccumulationsRun() const { return adccard::AccumulationsRun(*kind, accumulations); }

// Collect dereferences the sensor and the SensorOn result only after this answers true, so both
// null checks must stay in here.
bool RunPlan::MeasuresTemperature() const
{
    // The port cards read their sensor when asked, without ADConfig starting it.
    return sensor && adccard::SensorOn(*kind, sensor->code);
}

const char* RunEndName(RunEnd end)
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
    // Reached only by a value outside the enumerators, since each of them returns above.
    return "unknown";
}

// plan.kind must be set already, as Points dereferences it to size the buffer: 1000 delivered
// points need 2000 words. The plan is copied, while the card is held by reference and must outlive
// this object.
AcquisitionRun::AcquisitionRun(CADC& adc, const RunPlan& plan)
    : adc_(adc), plan_(plan), words_(2 * plan.Points())
{
}

namespace {

// A hook may be left empty; calling an empty std::function would throw, hence the test.
int Signalled(const RunHooks& hooks) { return hooks.interrupted ? hooks.interrupted() : 0; }

// Ends the report as `end`, saying why; false, so that a step can return it.
bool Ended(RunReport& report, RunEnd end, std::string why)
{
    report.end = end;
    report.why = std::move(why);
    return false;
}

bool Interrupted(RunReport& report, int signal)
{
    report.signal = signal;
    return Ended(report, RunEnd::kInterrupted, "stopped by " + SignalWord(signal));
}

// The run's temperature range and its first and last times, after a kept acquisition.
void Count(const Acquisition& a, RunReport& report)
{
    // Must come before the increment, as done == 0 is what marks the first kept acquisition.
    if (report.done == 0) report.firstStartNs = a.startNs;
    ++report.done;
    report.lastEndNs = a.endNs;
    if (std::isnan(a.celsius)) return;
    // The NaN test is needed because std::min(NaN, x) returns NaN, so the range would never take
    // its first value. Readings of 21.5, NaN and 20 end as lowest 20 and highest 21.5.
    report.lowestCelsius =
        std::isnan(report.lowestCelsius) ? a.celsius : std::min(report.lowestCelsius, a.celsius);
    report.highestCelsius =
        std::isnan(report.highestCelsius) ? a.celsius : std::max(report.highestCelsius, a.celsius);
}

}  // namespace

RunReport AcquisitionRun::Run(RunSink& sink, const RunHooks& hooks)
{
    RunReport report;
    report.lowestCelsius = report.highestCelsius = std::numeric_limits<float>::quiet_NaN();
    Steady::time_point runStart{};
    bool startedAny = false;
    for (std::uint64_t i = 0; plan_.count == 0 || i < static_cast<std::uint64_t>(plan_.count); ++i) {
        // Also catches a signal that cut the previous WaitInterval short, so no further
        // acquisition is started after it.
        if (const int signal = Signalled(hooks)) {
            Interrupted(report, signal);
            break;
        }
        Acquisition a;
        a.index = i;
        const Steady::time_point started = Steady::now();
        if (!startedAny) runStart = started;
        startedAny = true;
        // The short-circuit keeps the order: nothing is awaited unless it started, and nothing is
        // read unless it ended.
        if (!Start(a, hooks, report) || !AwaitEnd(i, started, hooks, report) || !Collect(a, report)) break;
        if (hooks.phase) hooks.phase(false);
        std::string why;
        if (!sink.Take(a, why)) {
            Ended(report, RunEnd::kSinkFailed, why);
            break;
        }
        Count(a, report);
        if (hooks.progress) hooks.progress(report.done, Since(runStart));
        // With a count of 3, i == 2 is the last and is not followed by a wait; a count of 0 has no
        // last one.
        const bool last = plan_.count != 0 && i + 1 == static_cast<std::uint64_t>(plan_.count);
        if (!last) WaitInterval(started, hooks);
    }
    // Still true when the run broke off between a successful ADStart and Collect's ADStop, for
    // instance on a timeout, a signal or a failed DataRead. The answer is ignored, so the report
    // keeps the reason that ended the run.
    if (running_) adc_.ADStop();
    running_ = false;
    report.seconds = startedAny ? Since(runStart) : 0;
    return report;
}

bool AcquisitionRun::Start(Acquisition& a, const RunHooks& hooks, RunReport& report)
{
    if (hooks.phase) hooks.phase(true);
    a.startNs = UtcNow();
    const int status = adc_.ADStart(static_cast<char>(plan_.trigger), static_cast<adc_long>(plan_.length),
                                    static_cast<adc_long>(plan_.accumulations), plan_.port, plan_.kind->code);
    // running_ stays false on a failed start, so Run sends no ADStop for it.
    if (status != 0) return Ended(report, RunEnd::kCardFailed, Failure("ADStart", status));
    running_ = true;
    return true;
}

bool AcquisitionRun::AwaitEnd(std::uint64_t i, Steady::time_point started, const RunHooks& hooks,
                              RunReport& report)
{
    // Polled at once, then less often: a card that ends at once costs no sleep,
    // one that takes long costs few requests.
    auto pause = std::chrono::microseconds(0);
    for (;;) {
        // The card is asked before the signal and the timeout are looked at, so an acquisition
        // found over is collected even if either has come meanwhile.
        const int answer = adc_.IsAcqOver();
        if (answer == 1) return true;
        if (answer != 0) return Ended(report, RunEnd::kCardFailed, Failure("IsAcqOver", answer));
        if (const int signal = Signalled(hooks)) return Interrupted(report, signal);
        if (Since(started) >= plan_.timeout)
            return Ended(report, RunEnd::kTimeout,
                         "acquisition " + std::to_string(i + 1) + " did not end within " +
                             Seconds(plan_.timeout) + ": the card stopped answering");
        if (pause.count() == 0)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(pause);
        // The pauses grow as 0, 10, 30, 70, 150, 310, 630, 1270 and then stay at 2000
        // microseconds, which also bounds the sleep between two checks for a signal.
        pause = std::min(std::chrono::microseconds(2000), pause * 2 + std::chrono::microseconds(10));
    }
}

bool AcquisitionRun::Collect(Acquisition& a, RunReport& report)
{
    // Taken before the data are read, so the transfer does not count; it can lag the real end by
    // about one polling pause.
    a.endNs = UtcNow();
    const std::size_t points = plan_.Points();
    adc_ulong* const word1 = words_.data();
    adc_ulong* const word2 = words_.data() + points;
    if (const int read = adc_.DataRead(word1, word2); read != 0)
        return Ended(report, RunEnd::kCardFailed, Failure("DataRead", read));
    // A card that delivers other than its kind says would make every array wrong.
    if (const adc_long real = adc_.GetRealAcqNum(); real > 0 && static_cast<std::size_t>(real) != points)
        return Ended(report, RunEnd::kCardFailed,
                     "the card delivered " + std::to_string(real) + " points of the " +
                         std::to_string(points) + " its kind delivers");
    const int stopped = adc_.ADStop();
    // Cleared whatever ADStop answered, so that Run does not stop the card a second time.
    running_ = false;
    if (stopped != 0) return Ended(report, RunEnd::kCardFailed, Failure("ADStop", stopped));
    // The span of the sensor as this card's converter reads it.
    a.celsius = std::numeric_limits<float>::quiet_NaN();
    // A failed or out-of-range reading leaves a.celsius at NaN and does not end the run; the
    // acquisition is kept.
    float celsius = 0;
    if (plan_.MeasuresTemperature() && adc_.ReadTem(celsius, plan_.sensor->code) == 0 &&
        adccard::ReadingInRange(*adccard::SensorOn(*plan_.kind, plan_.sensor->code), celsius))
        a.celsius = celsius;
    a.word1 = word1;
    a.word2 = word2;
    a.points = points;
    return true;
}

// The interval runs from one start to the next; a signal cuts the wait short.
void AcquisitionRun::WaitInterval(Steady::time_point started, const RunHooks& hooks) const
{
    const auto interval =
        std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(plan_.interval));
    // Sleeping in slices of at most 20 ms lets a signal be noticed soon. With an interval of 50 ms
    // and 12 ms already used, it sleeps 20 ms and then about 18 ms. An acquisition that outlasted
    // the interval gets no wait, and the lost time is not made up later.
    while (Steady::now() - started < interval && !Signalled(hooks))
        std::this_thread::sleep_for(
            std::min<Steady::duration>(interval - (Steady::now() - started), std::chrono::milliseconds(20)));
}

}  // namespace adctools
