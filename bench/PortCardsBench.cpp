// The cost the port-I/O unit and the port-card backends add over the port space
// itself: each case runs one backend sequence on a simulated card and, in the same
// iteration, a bare loop that makes the same accesses as indirect calls into the
// same port space. "ratio" is backend time over bare-loop time (target: <= 1.5
// for the legacy card's AcqStart and the 16300-point reads). The ISA card's start
// is eleven accesses in eight calls, so its ratio shows the cost of a call rather
// than of an access; it runs 1000 times per timed pass to keep the clock out.

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <vector>

#include "CADIO1.h"
#include "CADIO2.h"
#include "IsaCardModel.h"
#include "LegacyCardModel.h"
#include "SimPortSpace.h"

namespace {

constexpr std::uint16_t kIsaBase = 0x240;
constexpr std::uint16_t kLegacyBase = 0x280;
constexpr adc_long kPoints = 16300;

struct Rig {
    Rig()
    {
        ports.Attach(isa, kIsaBase, IsaCardModel::kRegisters);
        ports.Attach(legacy, kLegacyBase, LegacyCardModel::kPorts);
        isaIo.AD_Set_Port(kIsaBase);
        legacyIo.SysInit(kLegacyBase);
        isa.SetStateReadsUntilOver(1);
        legacy.SetStatusReadsUntilOver(1);
    }
    SimPortSpace ports;
    IsaCardModel isa;
    LegacyCardModel legacy;
    CADIO2 isaIo{ports};
    CADIO1 legacyIo{ports};
    std::vector<adc_ulong> d1 = std::vector<adc_ulong>(kPoints), d2 = std::vector<adc_ulong>(kPoints);
};

// The accesses `run` makes, recorded once.
std::vector<SimPortSpace::Access> Record(Rig& rig, const std::function<void()>& run)
{
    rig.ports.ClearLog();
    rig.ports.SetLogging(true);
    run();
    rig.ports.SetLogging(false);
    std::vector<SimPortSpace::Access> pattern = rig.ports.Log();
    rig.ports.ClearLog();
    return pattern;
}

__attribute__((noinline)) void Replay(PortSpace& space, const std::vector<SimPortSpace::Access>& pattern,
                                      int repeat)
{
    std::uint8_t value = 0;
    for (int i = 0; i < repeat; ++i)
        for (const auto& a : pattern) {
            if (a.write)
                space.Out(a.port, a.value);
            else
                space.In(a.port, value);
        }
    benchmark::DoNotOptimize(value);
}

void Compare(benchmark::State& state, Rig& rig, const std::function<void()>& prepare,
             const std::function<void()>& once, int repeat = 1)
{
    const auto run = [&] {
        for (int i = 0; i < repeat; ++i) once();
    };
    prepare();
    const auto pattern = Record(rig, once);
    PortSpace& space = rig.ports;
    using Clock = std::chrono::steady_clock;
    double backend = 0, bare = 0;
    for (auto _ : state) {
        prepare();
        const auto t0 = Clock::now();
        run();
        const auto t1 = Clock::now();
        prepare();
        const auto t2 = Clock::now();
        Replay(space, pattern, repeat);
        const auto t3 = Clock::now();
        const double b = std::chrono::duration<double>(t1 - t0).count();
        backend += b;
        bare += std::chrono::duration<double>(t3 - t2).count();
        state.SetIterationTime(b);
        benchmark::ClobberMemory();
    }
    const double accesses =
        static_cast<double>(pattern.size()) * repeat * static_cast<double>(state.iterations());
    state.counters["accesses"] = static_cast<double>(pattern.size());
    state.counters["accesses_per_s"] = accesses / backend;
    state.counters["bare_accesses_per_s"] = accesses / bare;
    state.counters["ratio"] = backend / bare;
}

void LegacyAcqStart(benchmark::State& state)
{
    Rig rig;
    Compare(
        state, rig, [] {}, [&] { rig.legacyIo.AcqStart(kPoints, 100); });
}

void LegacyDataRead(benchmark::State& state)
{
    Rig rig;
    auto prepare = [&] {
        rig.legacyIo.AcqStart(kPoints, 100);
        rig.legacy.EndAcquisition();
    };
    Compare(state, rig, prepare, [&] { rig.legacyIo.DataRead(rig.d1.data(), rig.d2.data(), kPoints); });
}

// The ISA card's start as the facade sends it.
void IsaStartSequence(benchmark::State& state)
{
    Rig rig;
    Compare(
        state, rig, [] {},
        [&] {
            rig.isaIo.AD_Set_Port(kIsaBase);
            rig.isaIo.AD_TRIG_SEL(1);
            rig.isaIo.AD_Set_Sam_Length(kPoints);
            rig.isaIo.AD_Set_Acc_Count(100);
            rig.isaIo.AD_Set_Syn_Divider(1);
            rig.isaIo.AD_RefAdc_RefreshTime(200);
            rig.isaIo.AD_Ref_Tem_Opt(1);
            rig.isaIo.AD_Sam_Start();
        },
        1000);
}

void IsaDataRead(benchmark::State& state)
{
    Rig rig;
    auto prepare = [&] {
        rig.isaIo.AD_Set_Sam_Length(kPoints);
        rig.isaIo.AD_Set_Acc_Count(100);
        rig.isaIo.AD_Sam_Start();
        rig.isa.EndAcquisition();
    };
    Compare(state, rig, prepare, [&] { rig.isaIo.Acc_DataRead(rig.d1.data(), rig.d2.data(), kPoints); });
}

}  // namespace

BENCHMARK(LegacyAcqStart)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(LegacyDataRead)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(IsaStartSequence)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(IsaDataRead)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
