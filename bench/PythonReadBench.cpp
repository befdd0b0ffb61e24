// read() of the Python module adc against CADC::DataRead of the same 16300
// points from the same simulated card, both in this process (the interpreter is
// embedded): what the module adds to the library's own read is one call from
// Python and the numpy array it fills. Prints the ratio (target: at most 1.3).

#include <benchmark/benchmark.h>
#include <pybind11/embed.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "CADC.h"
#include "InterleavedRatio.h"
#include "SimWdmCard.h"

namespace py = pybind11;

namespace {

constexpr adc_long kPoints = 16300;
constexpr adc_long kAccumulations = 16;

// The library's read, as a C++ program makes it: into arrays that live on.
class CxxReader {
public:
    CxxReader() : adc_(card_.Platform()), d1_(kPoints), d2_(kPoints)
    {
        card_.Model().KeepLog(false);
        card_.Model().CompleteAfterPolls(1);
        ok_ = adc_.ADConfig(0, 0, kAdcWdmCard) == 0 &&
              adc_.ADStart(0, kPoints, kAccumulations, 0, kAdcWdmCard) == 0 && adc_.IsAcqOver() == 1 &&
              Read();
    }
    bool Ok() const { return ok_; }
    bool Read()
    {
        const bool done = adc_.DataRead(d1_.data(), d2_.data()) == 0;
        benchmark::DoNotOptimize(d1_.data());
        benchmark::DoNotOptimize(d2_.data());
        benchmark::ClobberMemory();
        return done;
    }

private:
    SimWdmCard card_{1};
    CADC adc_;
    std::vector<adc_ulong> d1_, d2_;
    bool ok_ = false;
};

// The same acquisition through the module; each read() makes a new array.
class PythonReader {
public:
    PythonReader()
    {
        const py::module_ adc = py::module_::import("adc");
        py::object wdm = adc.attr("sim").attr("WdmCard")(1);
        wdm.attr("keep_log") = false;
        wdm.attr("complete_after")(1);
        card_ = adc.attr("Card")(adc.attr("WDM"), wdm);
        card_.attr("configure")();
        card_.attr("start")(kPoints, kAccumulations);
        card_.attr("wait")(10.0);
        read_ = card_.attr("read");
        Read();
    }
    void Read()
    {
        py::object data = read_();
        benchmark::DoNotOptimize(data.ptr());
    }

private:
    py::object card_, read_;
};

void CxxDataRead(benchmark::State& state)
{
    CxxReader cxx;
    if (!cxx.Ok()) return state.SkipWithError("the simulated card did not acquire");
    for (auto _ : state)
        if (!cxx.Read()) state.SkipWithError("DataRead failed");
}

void PythonRead(benchmark::State& state)
{
    PythonReader python;
    for (auto _ : state) python.Read();
}

// One read of each in turn, timed apart, so that the machine's load (it is
// shared) falls on both alike. The ratio comes from these sums.
void Interleaved(benchmark::State& state)
{
    CxxReader cxx;
    PythonReader python;
    if (!cxx.Ok()) return state.SkipWithError("the simulated card did not acquire");
    using Clock = std::chrono::steady_clock;
    double cxxNs = 0, pythonNs = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        cxx.Read();
        const auto t1 = Clock::now();
        python.Read();
        const auto t2 = Clock::now();
        cxxNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        pythonNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    SetInterleavedCounters(state, "python_ns", pythonNs, "cxx_ns", cxxNs);
}

BENCHMARK(CxxDataRead);
BENCHMARK(PythonRead);
BENCHMARK(Interleaved)->Repetitions(5);

}  // namespace

int main(int argc, char** argv)
{
    py::scoped_interpreter interpreter;
    // The build tree's package, never an installed one.
    py::module_::import("sys").attr("path").attr("insert")(0, ADC_PYTHON_PATH);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    return RunAndPrintMedianRatio("read() of 16300 points / DataRead of the same points", 1.3);
}
