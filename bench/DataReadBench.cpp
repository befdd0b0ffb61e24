// DataRead of the facade's longest acquisition (16300 points) through the
// simulated driver, against the least work any read must do: one copy of the
// 130,400 bytes followed by the split into the two arrays. Prints the ratio
// (target: at most 1.2) and the allocations a repeated DataRead makes (target: 0).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "AllocationCount.h"
#include "CADC.h"
#include "SimWdmCard.h"

namespace {

constexpr adc_long kPoints = 16300;
constexpr std::size_t kBytes = kPoints * 8;

void DataRead(benchmark::State& state)
{
    SimWdmCard card(1);
    card.Model().KeepLog(false);
    card.Model().CompleteAfterPolls(1);
    CADC adc(card.Platform());
    if (adc.ADConfig(0, 0, kAdcWdmCard) != 0 || adc.ADStart(0, kPoints, 16, 0, kAdcWdmCard) != 0 ||
        adc.IsAcqOver() != 1) {
        state.SkipWithError("the simulated card did not acquire");
        return;
    }
    std::vector<adc_ulong> d1(kPoints), d2(kPoints);
    adc.DataRead(d1.data(), d2.data());  // the first read allocates the buffer

    const unsigned long long before = AllocationCount();
    for (auto _ : state) {
        if (adc.DataRead(d1.data(), d2.data()) != 0) state.SkipWithError("DataRead failed");
        benchmark::DoNotOptimize(d1.data());
        benchmark::DoNotOptimize(d2.data());
        benchmark::ClobberMemory();
    }
    state.counters["allocs/read"] = double(AllocationCount() - before) / double(state.iterations());
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kBytes));
}

void CopyAndSplit(benchmark::State& state)
{
    std::vector<std::uint8_t> device(kBytes);
    for (std::size_t i = 0; i < kBytes; ++i) device[i] = std::uint8_t(i * 131u);
    std::vector<std::uint64_t> buffer(kPoints);
    std::vector<adc_ulong> d1(kPoints), d2(kPoints);
    for (auto _ : state) {
        std::memcpy(buffer.data(), device.data(), kBytes);
        for (std::size_t i = 0; i < std::size_t(kPoints); ++i) {
            d1[i] = static_cast<adc_ulong>(buffer[i]);
            d2[i] = static_cast<adc_ulong>(buffer[i] >> 32);
        }
        benchmark::DoNotOptimize(d1.data());
        benchmark::DoNotOptimize(d2.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(kBytes));
}

BENCHMARK(CopyAndSplit);
BENCHMARK(DataRead);

// Keeps each benchmark's time per iteration as the console shows it.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (!r.error_occurred) ns[r.run_name.function_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> ns;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto read = reporter.ns.find("DataRead"), base = reporter.ns.find("CopyAndSplit");
    if (read == reporter.ns.end() || base == reporter.ns.end() || base->second <= 0) {
        std::printf("ratio: not measured\n");
        return 1;
    }
    const double ratio = read->second / base->second;
    std::printf("DataRead of %d points / copy and split of %zu bytes: ratio %.3f (target <= 1.2)\n",
                int(kPoints), kBytes, ratio);
    return 0;
}
