// The card session against the same work done bare, on the in-process
// simulated card:
//  - one acquisition through the session (start, wait, read of 16300 points, stop,
//    temperature) against the same CADC calls made bare in one thread (target
//    1.05), with the record owning its words and with the caller's buffer;
//  - the waiting rule: for acquisitions that end a fixed 20 ms after their start,
//    the time from the card's end to the return of the session's Wait (median and
//    99th percentile) against a std::condition_variable wake-up measured in the
//    same run, and the share of a core the program used while waiting (goals:
//    median 100 us, 3 %); the same for ends no one can foresee (a held acquisition
//    fired at a random time; goals 1 ms, 3 %).

#include <benchmark/benchmark.h>

#include <random>
#include <thread>
#include <vector>

#include "CADC.h"
#include "CardSession.h"
#include "InterleavedRatio.h"
#include "SessionBench.h"
#include "SimWdmCard.h"

namespace {

using namespace adcbench;
using adccard::CardSession;
using adccard::ParseCardSpec;

void Quiet(CardSession& session)
{
    session.WithSimulatedCard([](adccard::SimulatedCard& c) { c.wdm->Model().KeepLog(false); });
}

// Both ways on cards of their own that end at the first poll: the waiting rule
// has rows of its own.
void Interleaved(benchmark::State& state, bool lent)
{
    CardSession session(ParseCardSpec("sim:wdm?polls=0"));
    Quiet(session);
    SimWdmCard bareCard(1);
    bareCard.Model().KeepLog(false);
    bareCard.Model().CompleteAfterPolls(0);
    CADC adc(bareCard.Platform());
    std::vector<adc_ulong> bare(2 * kPoints), buffer(2 * kPoints);
    if (adc.ADConfig(0, 0, kAdcWdmCard) != 0) return state.SkipWithError("ADConfig failed");
    session.Open();
    const adccard::WordBuffer into =
        lent ? adccard::WordBuffer{buffer.data(), buffer.size()} : adccard::WordBuffer{};
    double sessionNs = 0, bareNs = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (!BareAcquisition(adc, bare.data())) state.SkipWithError("a bare acquisition failed");
        const auto t1 = Clock::now();
        const adccard::Acquisition r = session.Acquire({kPoints, 1, 0}, {}, into);
        const auto t2 = Clock::now();
        if (!r.ok) state.SkipWithError(r.why.c_str());
        benchmark::DoNotOptimize(r.Words());
        bareNs += Ns(t1 - t0);
        sessionNs += Ns(t2 - t1);
    }
    SetInterleavedCounters(state, "session_ns", sessionNs, "bare_ns", bareNs);
}

void InterleavedOwn(benchmark::State& state) { Interleaved(state, false); }
void InterleavedLent(benchmark::State& state) { Interleaved(state, true); }

// The card's own time of its last end, on the steady clock.
double EndedAtNs(CardSession& session)
{
    std::uint64_t us = 0;
    session.WithSimulatedCard([&](adccard::SimulatedCard& c) { us = c.wdm->Model().EndedAt(); });
    return double(us) * 1e3;
}

// Acquisitions of one duration, after a few to learn it.
void WaitRepeated(benchmark::State& state)
{
    CardSession session(ParseCardSpec("sim:wdm?duration=20000"));
    Quiet(session);
    Latencies waits, wakes;
    for (auto _ : state) {
        const auto ended = [&] { return EndedAtNs(session); };
        for (int i = 0; i < 5; ++i) TimedWait(session, nullptr, ended);
        for (int i = 0; i < 60; ++i) {
            TimedWait(session, &waits, ended);
            wakes.ns.push_back(ConditionVariableWake());
        }
    }
    Report(state, waits, wakes);
}

// Held acquisitions fired by another thread after 5 to 30 ms, no two alike.
void WaitUnforeseen(benchmark::State& state)
{
    CardSession session(ParseCardSpec("sim:wdm?hold=1"));
    Quiet(session);
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> after(5000, 30000);
    Latencies waits, wakes;
    for (auto _ : state) {
        for (int i = 0; i < 60; ++i) {
            const auto delay = std::chrono::microseconds(after(random));
            TimedWait(
                session, &waits, [&] { return EndedAtNs(session); },
                [&, delay] {
                    std::this_thread::sleep_for(delay);
                    session.WithSimulatedCard(
                        [](adccard::SimulatedCard& c) { c.wdm->Model().FireAcquisition(); });
                });
            wakes.ns.push_back(ConditionVariableWake());
        }
    }
    Report(state, waits, wakes);
}

BENCHMARK(InterleavedOwn)->Name("Interleaved")->Repetitions(5);
BENCHMARK(InterleavedLent)->Name("InterleavedLent")->Repetitions(5);
BENCHMARK(WaitRepeated)->Iterations(1)->UseRealTime();
BENCHMARK(WaitUnforeseen)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    return RunAndPrintMedianRatio("an acquisition through the session / the same CADC calls bare", 1.05);
}
