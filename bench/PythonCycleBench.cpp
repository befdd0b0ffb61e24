// The Python module's acquisition against the card library's, both in this
// process (the interpreter is embedded) on the same simulated WDM card:
//   Interleaved     the full cycle configure/start/wait/read(out=...) against
//                   ADConfig/ADStart/IsAcqOver/DataRead in C++ (target <= 1.2);
//   InterleavedOut  read(out=...) of 16300 points into the caller's array
//                   against DataRead of the same points (target <= 1.1);
//   WaitEnd         how long wait() takes to return once another thread ended
//                   the acquisition, and the share of a core it used meanwhile.

#include <benchmark/benchmark.h>
#include <pybind11/embed.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "CADC.h"
#include "InterleavedRatio.h"
#include "SimWdmCard.h"

namespace py = pybind11;

namespace {

using Clock = std::chrono::steady_clock;

double Ns(Clock::duration d) { return std::chrono::duration<double, std::nano>(d).count(); }

// Drives the simulated card straight through CADC. The buffers are sized once for the longest
// acquisition, 16300 points, so no timed pass pays for allocating them.
class CxxCard {
public:
    CxxCard() : adc_(card_.Platform()), d1_(16300), d2_(16300)
    {
        card_.Model().KeepLog(false);
        card_.Model().CompleteAfterPolls(1);
    }
    // Returns false when configuring or starting is refused. The wait is a plain poll without a
    // pause; the model is set to complete after one poll, so it stays short. Any nonzero answer
    // from IsAcqOver ends the loop, and DataRead's status then decides the result.
    bool Cycle(adc_long points)
    {
        if (adc_.ADConfig(0, 0, kAdcWdmCard) != 0 || adc_.ADStart(0, points, 4, 0, kAdcWdmCard) != 0)
            return false;
        while (adc_.IsAcqOver() == 0) {}
        return Read();
    }
    bool Read()
    {
        const bool done = adc_.DataRead(d1_.data(), d2_.data()) == 0;
        benchmark::DoNotOptimize(d1_.data());
        benchmark::ClobberMemory();
        return done;
    }

private:
    // Must stay declared before adc_: members are built in this order, and adc_ is constructed
    // from card_.Platform().
    SimWdmCard card_{1};
    CADC adc_;
    std::vector<adc_ulong> d1_, d2_;
};

// The same cycle through the Python module. The output array and the bound methods are fetched
// once here, so the timed calls include neither attribute lookups on the card nor a new numpy
// array.
class PythonCard {
public:
    PythonCard()
    {
        adc_ = py::module_::import("adc");
        wdm_ = adc_.attr("sim").attr("WdmCard")(1);
        wdm_.attr("keep_log") = false;
        wdm_.attr("complete_after")(1);
        card_ = adc_.attr("Card")(adc_.attr("WDM"), wdm_);
        out_ = py::module_::import("numpy").attr("zeros")(py::make_tuple(2, 16300), "uint32");
        configure_ = card_.attr("configure");
        start_ = card_.attr("start");
        wait_ = card_.attr("wait");
        read_ = card_.attr("read");
    }
    void Cycle(long points)
    {
        configure_();
        start_(points, 4);
        wait_();
        Read();
    }
    void Read()
    {
        const py::object data = read_(py::none(), out_);
        benchmark::DoNotOptimize(data.ptr());
    }
    // Public because WaitEnd calls hold, fire, start and wait on them directly.
    py::object wdm_, card_;

private:
    py::object adc_, out_, configure_, start_, wait_, read_;
};

void Interleaved(benchmark::State& state)
{
    CxxCard cxx;
    PythonCard python;
    double cxxNs = 0, pythonNs = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (!cxx.Cycle(1024)) return state.SkipWithError("the C++ cycle failed");
        const auto t1 = Clock::now();
        python.Cycle(1024);
        const auto t2 = Clock::now();
        // t1 both ends the C++ share and starts the Python one, so nothing between the two goes
        // untimed.
        cxxNs += Ns(t1 - t0);
        pythonNs += Ns(t2 - t1);
    }
    SetInterleavedCounters(state, "python_ns", pythonNs, "cxx_ns", cxxNs);
}

void InterleavedOut(benchmark::State& state)
{
    CxxCard cxx;
    PythonCard python;
    // One full cycle on each side before the loop; the loop then reads that same acquisition again
    // and again, timing the read alone.
    if (!cxx.Cycle(16300)) return state.SkipWithError("the C++ cycle failed");
    python.Cycle(16300);
    double cxxNs = 0, pythonNs = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        cxx.Read();
        const auto t1 = Clock::now();
        python.Read();
        const auto t2 = Clock::now();
        cxxNs += Ns(t1 - t0);
        pythonNs += Ns(t2 - t1);
    }
    SetInterleavedCounters(state, "python_ns", pythonNs, "cxx_ns", cxxNs);
}

// CPU time of the calling thread only, so the firing thread's work stays out of the waiter's
// share.
double ThreadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

// Another thread ends the acquisition `after` into the wait; the waiter's
// latency from that end, and its CPU time over the wait's wall time.
void WaitEnd(benchmark::State& state)
{
    PythonCard python;
    python.wdm_.attr("hold")();
    const auto after = std::chrono::milliseconds(state.range(0));
    double latencyNs = 0, cpuNs = 0, wallNs = 0;
    for (auto _ : state) {
        python.card_.attr("start")(256, 1);
        // Written by the firing thread and read here only after join(), which orders the two
        // accesses.
        Clock::time_point fired;
        std::thread firer([&] {
            std::this_thread::sleep_for(after);
            // A thread not created by Python needs the GIL before it calls fire(); it can get it
            // only while the main thread has let go of it.
            const py::gil_scoped_acquire held;
            python.wdm_.attr("fire")();
            fired = Clock::now();
        });
        const double cpu0 = ThreadCpuNs();
        const auto t0 = Clock::now();
        python.card_.attr("wait")();
        const auto t1 = Clock::now();
        const double cpu1 = ThreadCpuNs();
        {
            // Joining with the GIL held could deadlock, since the firing thread may still need it
            // to finish.
            const py::gil_scoped_release released;
            firer.join();
        }
        python.card_.attr("read")();
        // The stamp is taken after fire() returns, so wait() may already be back by then; such a
        // negative latency counts as 0.
        latencyNs += std::max(0.0, Ns(t1 - fired));
        cpuNs += cpu1 - cpu0;
        wallNs += Ns(t1 - t0);
    }
    const double n = double(state.iterations());
    state.counters["latency_ns"] = latencyNs / n;
    // For example, 2 ms of CPU over a 200 ms wait gives 0.01; a waiter that spins comes near 1.
    state.counters["cpu_share"] = wallNs > 0 ? cpuNs / wallNs : 0;
}

BENCHMARK(Interleaved)->Repetitions(5);
BENCHMARK(InterleavedOut)->Repetitions(5);
// The arguments are the delays in milliseconds before the end is fired. Real time is reported
// because a sleeping waiter uses little CPU time.
BENCHMARK(WaitEnd)->Arg(2)->Arg(200)->Iterations(20)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    // Declared first so that it outlives every Python object the benchmarks create.
    py::scoped_interpreter interpreter;
    py::module_::import("sys").attr("path").attr("insert")(0, ADC_PYTHON_PATH);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // The printed median comes from Interleaved alone, as the reporter matches that exact name;
    // InterleavedOut's ratio appears only among its console counters. Missing the target does not
    // change the exit status.
    return RunAndPrintMedianRatio("configure/start/wait/read() cycle / the same cycle in C++", 1.2);
}
