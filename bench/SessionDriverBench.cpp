// The card session through adc-card-driverd, where its calls hop to the
// session's card thread (reported beside the in-process rows of
// bench-card-session):
//  - one acquisition (start, wait, read of 16300 points, stop, temperature)
//    against the same CADC calls made bare on a second driver alike;
//  - the hop alone: one line read through the session against one bare;
//  - the waiting rule for acquisitions that end 20 ms after their start, the
//    card's end as the driver reports it.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "AdcPlatform.h"
#include "CADC.h"
#include "CardSession.h"
#include "DriverProcess.h"
#include "InterleavedRatio.h"
#include "LinuxDeviceAccess.h"
#include "PortSpace.h"
#include "SessionBench.h"

namespace {

using namespace adcbench;
using adccard::CardSession;
using adccard::ParseCardSpec;

class NoPorts final : public PortSpace {
public:
    bool In(std::uint16_t, std::uint8_t&) override { return false; }
    bool Out(std::uint16_t, std::uint8_t) override { return false; }
};

adccard::DriverProcess::Options Quick()
{
    adccard::DriverProcess::Options o;
    o.commands = {"keep-log off", "complete-after 0"};
    return o;
}

// Two drivers alike: the session's, and the one the bare calls reach (a driver
// grants its card to one open file at a time).
struct TwoDrivers {
    TwoDrivers() : a(Quick()), b(Quick()), access(b.Root().c_str()), platform(access, ports), adc(platform) {}
    bool Ready(benchmark::State& state)
    {
        if (!a.Running() || !b.Running()) {
            state.SkipWithError(a.Running() ? b.Why().c_str() : a.Why().c_str());
            return false;
        }
        if (adc.ADConfig(0, 0, kAdcWdmCard) == 0) return true;
        state.SkipWithError("ADConfig failed");
        return false;
    }
    adccard::DriverProcess a, b;
    LinuxDeviceAccess access;
    NoPorts ports;
    AdcPlatform platform;
    CADC adc;
};

void Interleaved(benchmark::State& state)
{
    TwoDrivers d;
    if (!d.Ready(state)) return;
    CardSession session(ParseCardSpec("dir:" + d.a.Root()));
    session.Open();
    std::vector<adc_ulong> bare(2 * kPoints), buffer(2 * kPoints);
    double sessionNs = 0, bareNs = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (!BareAcquisition(d.adc, bare.data())) state.SkipWithError("a bare acquisition failed");
        const auto t1 = Clock::now();
        const adccard::Acquisition r = session.Acquire({kPoints, 1, 0}, {}, {buffer.data(), buffer.size()});
        const auto t2 = Clock::now();
        if (!r.ok) state.SkipWithError(r.why.c_str());
        bareNs += Ns(t1 - t0);
        sessionNs += Ns(t2 - t1);
    }
    SetInterleavedCounters(state, "session_ns", sessionNs, "bare_ns", bareNs);
}

// The card thread's hop alone: one request each way.
void InterleavedHop(benchmark::State& state)
{
    TwoDrivers d;
    if (!d.Ready(state)) return;
    CardSession session(ParseCardSpec("dir:" + d.a.Root()));
    session.Open();
    double sessionNs = 0, bareNs = 0;
    for (auto _ : state) {
        unsigned short leds = 0;
        const auto t0 = Clock::now();
        if (d.adc.ReadLED(leds) != 0) state.SkipWithError("ReadLED failed");
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(session.ReadLine(adccard::PeripheralLineId::kLeds));
        const auto t2 = Clock::now();
        bareNs += Ns(t1 - t0);
        sessionNs += Ns(t2 - t1);
    }
    SetInterleavedCounters(state, "session_ns", sessionNs, "bare_ns", bareNs);
}

void WaitRepeated(benchmark::State& state)
{
    adccard::DriverProcess::Options o;
    o.commands = {"keep-log off", "duration 20000"};
    adccard::DriverProcess driver(o);
    if (!driver.Running()) return state.SkipWithError(driver.Why().c_str());
    CardSession session(ParseCardSpec("dir:" + driver.Root()));
    Latencies waits, wakes;
    for (auto _ : state) {
        const auto ended = [&] { return double(driver.Status("ended-at-us")) * 1e3; };
        for (int i = 0; i < 5; ++i) TimedWait(session, nullptr, ended);
        for (int i = 0; i < 60; ++i) {
            TimedWait(session, &waits, ended);
            wakes.ns.push_back(ConditionVariableWake());
        }
    }
    Report(state, waits, wakes);
}

BENCHMARK(Interleaved)->Repetitions(5);
BENCHMARK(InterleavedHop)->Repetitions(5);
BENCHMARK(WaitRepeated)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    MedianRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (reporter.ratio > 0)
        std::printf(
            "an acquisition through the session on the driver / the same CADC calls bare (median of "
            "interleaved runs): ratio %.3f (reported beside the in-process row)\n",
            reporter.ratio);
    return 0;
}
