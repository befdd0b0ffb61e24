#pragma once
// A run of acquisitions on one configured card: each one started as soon as the
// previous one's data are read (or at the interval asked), its data, times and
// temperature handed to a sink, until the count is reached, a signal arrives, the
// card fails or stops answering, or the sink cannot take more. The buffers are
// made once, when the run is set up: an acquisition allocates nothing.
//
// What the run knows of the card (points delivered, accumulations run, whether
// its temperature measurement is on) comes from the card library's CardKind.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "AdcTypes.h"
#include "CardKind.h"

class CADC;

namespace adctools {

struct RunPlan {
    const adccard::CardKind* kind = nullptr;
    int port = 0x240;
    int trigger = 0;
    long long length = 1024;                      // as asked; the card delivers PointsDelivered of it
    long long accumulations = 16;                 // as asked; the card runs AccumulationsRun of it
    const adccard::SensorKind* sensor = nullptr;  // read after each acquisition; null: none
    long long count = 1;                          // 0: until interrupted
    double interval = 0;                          // least seconds from one start to the next
    double timeout = 10;                          // most seconds one acquisition may take

    std::size_t Points() const;
    long long AccumulationsRun() const;
    // Whether the card serves the sensor, whose temperature the run then reads
    // after each acquisition (else NaN).
    bool MeasuresTemperature() const;
};

// One acquisition as the sink sees it; the words stay valid during Take only.
// Word 2 follows word 1 in one block (word2 == word1 + points).
struct Acquisition {
    std::uint64_t index = 0;
    std::int64_t startNs = 0;  // UTC, ns since the epoch, just before ADStart
    std::int64_t endNs = 0;    // when the card reported it over
    float celsius = 0;         // NaN: no measurement, or a saturated sensor
    const adc_ulong* word1 = nullptr;
    const adc_ulong* word2 = nullptr;
    std::size_t points = 0;
};

class RunSink {
public:
    virtual ~RunSink() = default;
    // False, with `why` set, when the acquisition could not be kept: the run ends.
    virtual bool Take(const Acquisition& acquisition, std::string& why) = 0;
};

enum class RunEnd {
    kCompleted,    // the count was reached
    kInterrupted,  // a signal arrived (RunReport::signal)
    kTimeout,      // an acquisition did not end within the timeout
    kCardFailed,   // the card library answered a failure
    kSinkFailed,   // the sink could not keep an acquisition
};

// The words a file or a summary uses for an end: "completed", "interrupted", ...
const char* RunEndName(RunEnd end);

// A stop signal's name: "SIGINT", "SIGTERM", "SIGHUP", else "signal N".
std::string SignalWord(int signal);

struct RunReport {
    RunEnd end = RunEnd::kCompleted;
    std::string why;  // for people; empty when completed
    int signal = 0;
    std::uint64_t done = 0;  // acquisitions the sink kept
    std::int64_t firstStartNs = 0, lastEndNs = 0;
    float lowestCelsius, highestCelsius;  // NaN without a measured temperature
    double seconds = 0;                   // from the first start to the end
};

struct RunHooks {
    // The signal that asks the run to stop, or 0; asked while waiting.
    std::function<int()> interrupted;
    // True just before each acquisition is started, false once its data and
    // temperature are in: the card is in use between the two.
    std::function<void(bool onTheCard)> phase;
    // After each acquisition kept: how many so far, seconds since the first start.

    std::function<void(std::uint64_t done, double seconds)> progress;
};

class AcquisitionRun {
public:
    AcquisitionRun(CADC& adc, const RunPlan& plan);

    // Runs on a card ADConfig has set up; the card is stopped at the end.
    RunReport Run(RunSink& sink, const RunHooks& hooks);

private:
    using Steady = std::chrono::steady_clock;
    // The steps of one acquisition; each answers false, with the report ended,
    // when the run must end there.
    bool Start(Acquisition& a, const RunHooks& hooks, RunReport& report);
    bool AwaitEnd(std::uint64_t index, Steady::time_point started, const RunHooks& hooks, RunReport& report);
    bool Collect(Acquisition& a, RunReport& report);  // data, points check, stop, temperature
    void WaitInterval(Steady::time_point started, const RunHooks& hooks) const;

    CADC& adc_;
    RunPlan plan_;
    std::vector<adc_ulong> words_;  // word 1 of every point, then word 2
    bool running_ = false;          // an acquisition of this run is started and not stopped
};

}  // namespace adctools
