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
    std::snprintf(text, sizeof text, "%g s", s);
    return text;
}

const char* SignalName(int signal)
{
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    default:
        return "a signal";
    }
}

}  // namespace

std::size_t RunPlan::Points() const
{
    return static_cast<std::size_t>(adccard::PointsDelivered(*kind, length));
}

long long RunPlan::AccumulationsRun() const { return adccard::AccumulationsRun(*kind, accumulations); }

bool RunPlan::MeasuresTemperature() const
{
    return sensor && kind->configureStartsSensor && adccard::SensorOn(*kind, sensor->code);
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
    return "unknown";
}

AcquisitionRun::AcquisitionRun(CADC& adc, const RunPlan& plan)
    : adc_(adc), plan_(plan), words_(2 * plan.Points())
{
}

RunReport AcquisitionRun::Run(RunSink& sink, const RunHooks& hooks)
{
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    RunReport report;
    report.lowestCelsius = report.highestCelsius = kNaN;
    const char trigger = static_cast<char>(plan_.trigger);
    const bool measure = plan_.MeasuresTemperature();
    // The span of the sensor as this card's converter reads it.
    const adccard::SensorKind* sensor =
        measure ? adccard::SensorOn(*plan_.kind, plan_.sensor->code) : nullptr;
    const std::size_t points = plan_.Points();
    adc_ulong* const word1 = words_.data();
    adc_ulong* const word2 = words_.data() + points;
    const auto interval =
        std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(plan_.interval));
    auto signalled = [&] { return hooks.interrupted ? hooks.interrupted() : 0; };
    auto interrupt = [&](int signal) {
        report.end = RunEnd::kInterrupted;
        report.signal = signal;
        report.why = std::string("stopped by ") + SignalName(signal);
    };
    Steady::time_point runStart{};
    bool running = false, startedAny = false;

    for (std::uint64_t i = 0; plan_.count == 0 || i < static_cast<std::uint64_t>(plan_.count); ++i) {
        if (const int signal = signalled()) {
            interrupt(signal);
            break;
        }
        Acquisition a;
        a.index = i;
        const Steady::time_point started = Steady::now();
        if (!startedAny) runStart = started;
        startedAny = true;
        if (hooks.phase) hooks.phase(true);
        a.startNs = UtcNow();
        const int status =
            adc_.ADStart(trigger, static_cast<adc_long>(plan_.length),
                         static_cast<adc_long>(plan_.accumulations), plan_.port, plan_.kind->code);
        if (status != 0) {
            report.end = RunEnd::kCardFailed;
            report.why = Failure("ADStart", status);
            break;
        }
        running = true;

        // Polled at once, then less often: a card that ends at once costs no sleep,
        // one that takes long costs few requests.
        auto pause = std::chrono::microseconds(0);
        bool over = false;
        for (;;) {
            const int answer = adc_.IsAcqOver();
            if (answer == 1) {
                over = true;
                break;
            }
            if (answer != 0) {
                report.end = RunEnd::kCardFailed;
                report.why = Failure("IsAcqOver", answer);
                break;
            }
            if (const int signal = signalled()) {
                interrupt(signal);
                break;
            }
            if (Since(started) >= plan_.timeout) {
                report.end = RunEnd::kTimeout;
                report.why = "acquisition " + std::to_string(i + 1) + " did not end within " +
                             Seconds(plan_.timeout) + ": the card stopped answering";
                break;
            }
            if (pause.count() == 0)
                std::this_thread::yield();
            else
                std::this_thread::sleep_for(pause);
            pause = std::min(std::chrono::microseconds(2000), pause * 2 + std::chrono::microseconds(10));
        }
        if (!over) break;
        a.endNs = UtcNow();

        if (const int read = adc_.DataRead(word1, word2); read != 0) {
            report.end = RunEnd::kCardFailed;
            report.why = Failure("DataRead", read);
            break;
        }
        // A card that delivers other than its kind says would make every array wrong.
        if (const adc_long real = adc_.GetRealAcqNum();
            real > 0 && static_cast<std::size_t>(real) != points) {
            report.end = RunEnd::kCardFailed;
            report.why = "the card delivered " + std::to_string(real) + " points of the " +
                         std::to_string(points) + " its kind delivers";
            break;
        }
        const int stopped = adc_.ADStop();
        running = false;
        if (stopped != 0) {
            report.end = RunEnd::kCardFailed;
            report.why = Failure("ADStop", stopped);
            break;
        }
        a.celsius = kNaN;
        float celsius = 0;
        if (measure && adc_.ReadTem(celsius, plan_.sensor->code) == 0 &&
            adccard::ReadingInRange(*sensor, celsius))
            a.celsius = celsius;
        if (hooks.phase) hooks.phase(false);
        a.word1 = word1;
        a.word2 = word2;
        a.points = points;

        std::string why;
        if (!sink.Take(a, why)) {
            report.end = RunEnd::kSinkFailed;
            report.why = why;
            break;
        }
        if (report.done == 0) report.firstStartNs = a.startNs;
        ++report.done;
        report.lastEndNs = a.endNs;
        if (!std::isnan(a.celsius)) {
            report.lowestCelsius =
                std::isnan(report.lowestCelsius) ? a.celsius : std::min(report.lowestCelsius, a.celsius);
            report.highestCelsius =
                std::isnan(report.highestCelsius) ? a.celsius : std::max(report.highestCelsius, a.celsius);
        }
        if (hooks.progress) hooks.progress(report.done, Since(runStart));

        // The interval runs from one start to the next; a signal cuts the wait short.
        const bool last = plan_.count != 0 && i + 1 == static_cast<std::uint64_t>(plan_.count);
        while (!last && Steady::now() - started < interval && !signalled())
            std::this_thread::sleep_for(std::min<Steady::duration>(interval - (Steady::now() - started),
                                                                   std::chrono::milliseconds(20)));
    }
    if (running) adc_.ADStop();
    report.seconds = startedAny ? Since(runStart) : 0;
    return report;
}

}  // namespace adctools
