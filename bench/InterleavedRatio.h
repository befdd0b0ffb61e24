#pragma once
// What the benchmarks share that time two ways of one job in turn within one loop
// (the benchmark "Interleaved", repeated): its counters, and the run that prints
// the median of its ratios.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

// Per-iteration times of both ways, and the ratio of the figure to its baseline.
inline void SetInterleavedCounters(benchmark::State& state, const char* figureKey, double figureNs,
                                   const char* baselineKey, double baselineNs)
{
    const double n = double(state.iterations());
    state.counters[baselineKey] = baselineNs / n;
    state.counters[figureKey] = figureNs / n;
    state.counters["ratio"] = baselineNs > 0 ? figureNs / baselineNs : 0;
}

class MedianRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            if (r.error_occurred || r.run_name.function_name != "Interleaved" || r.aggregate_name != "median")
                continue;
            if (auto it = r.counters.find("ratio"); it != r.counters.end()) ratio = it->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double ratio = 0;
};

// Runs the benchmarks and prints "<what> (median of interleaved runs): ratio R
// (target <= T)"; 1 when the ratio was not measured.
inline int RunAndPrintMedianRatio(const char* what, double target)
{
    MedianRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (reporter.ratio <= 0) {
        std::printf("ratio: not measured\n");
        return 1;
    }
    std::printf("%s (median of interleaved runs): ratio %.3f (target <= %g)\n", what, reporter.ratio, target);
    return 0;
}
