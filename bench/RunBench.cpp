// Runs of acquisitions in-process, and their HDF5 files:
//  - a run of 1000 short acquisitions (128 points, 1 accumulation, the simulated
//    card ending at once) through the card session's run (AcquisitionRun), against
//    the same sequence of backend (CADIO) calls made bare on a card of its own;
//    target 1.1;
//  - the allocations an acquisition of a run makes (target 0);
//  - an HDF5 run file of 16300-point acquisitions, flushed after each one, against
//    writing the same bytes with write(2); uncompressed (target 1.3) and with
//    shuffle+deflate at adcctl's default level (reported).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "AcquisitionRun.h"
#include "AdcControlCodes.h"
#include "AllocationCount.h"
#include "CADIO.h"
#include "CardKind.h"
#include "CardSession.h"
#include "Hdf5RunFile.h"
#include "InterleavedRatio.h"
#include "SimWdmCard.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRun = 1000;
constexpr long long kShort = 128;

double Ns(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::nano>(b - a).count();
}

class Discard final : public adccard::RunSink {
public:
    bool Take(const adccard::Acquisition&, std::string&) override { return true; }
};

adccard::RunPlan ShortRun()
{
    adccard::RunPlan p;
    p.settings = {kShort, 1, 0};
    p.count = kRun;
    return p;
}

// What the session asks of the backend for one acquisition (start, one state
// poll, the data, the stop, the temperature), made bare.
bool BareAcquisition(CADIO& io, adc_ulong* d1, adc_ulong* d2)
{
    unsigned char state = 0;
    adc_ulong raw = 0;
    bool ok = io.AD_TRIG_SEL(0) == 0 && io.AD_Set_Sam_Length(kShort) == 0 && io.AD_Set_Acc_Count(0) == 0 &&
              io.AD_Sam_Start() == 0 && io.AD_Read_Acc_State(&state) == 0 && (state & 1) == 0;
    ok = ok && io.Acc_DataRead(d1, d2, kShort) == 0 && io.AD_Sam_Stop() == 0;
    ok = ok && io.AD_RefAdc_Load() == 0 && io.AD_Ref_Tem_Read(&raw) == 0;
    benchmark::DoNotOptimize(raw);
    return ok;
}

void RunInterleaved(benchmark::State& state)
{
    adccard::CardSession session(adccard::ParseCardSpec("sim:wdm?polls=0"));
    SimWdmCard bareCard(1);
    session.WithSimulatedCard([](adccard::SimulatedCard& c) { c.wdm->Model().KeepLog(false); });
    bareCard.Model().KeepLog(false);
    bareCard.Model().CompleteAfterPolls(0);
    CADIO io(bareCard.Driver());
    std::vector<adc_ulong> d1(kShort), d2(kShort);
    adccard::AcquisitionRun run(session, ShortRun());
    Discard sink;
    double runNs = 0, bareNs = 0;
    unsigned long long allocations = 0;
    // The card is taken and the library's read buffer made at the first run.
    if (run.Run(sink).end != adccard::RunEnd::kCompleted) {
        state.SkipWithError("the first run failed");
        return;
    }
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < kRun; ++i)
            if (!BareAcquisition(io, d1.data(), d2.data())) state.SkipWithError("a bare acquisition failed");
        const auto t1 = Clock::now();
        const unsigned long long before = AllocationCount();
        const adccard::RunReport r = run.Run(sink);
        allocations += AllocationCount() - before;
        const auto t2 = Clock::now();
        if (r.done != kRun) state.SkipWithError("the run ended early");
        bareNs += Ns(t0, t1);
        runNs += Ns(t1, t2);
    }
    SetInterleavedCounters(state, "run_ns", runNs, "bare_ns", bareNs);
    state.counters["allocs/acquisition"] = double(allocations) / double(state.iterations()) / kRun;
}

// ---- HDF5 against write(2)

constexpr std::size_t kLong = 16300;
constexpr int kFileRun = 50;
std::string folder;

struct Payload {
    std::vector<adc_ulong> words;  // as a run hands them over: word 1, then word 2
    Payload() : words(2 * kLong)
    {
        // Words like the card's: slowly varying sums with noise in the low bits.
        std::uint32_t x = 12345;
        for (std::size_t i = 0; i < kLong; ++i) {
            x = x * 1664525u + 1013904223u;
            words[i] = 40000 + (i % 700) * 3 + (x >> 28);
            words[kLong + i] = 6400 + (x >> 29);
        }
    }
};

bool WriteHdf5(const Payload& p, int level)
{
    adccard::Hdf5RunFile file;
    adccard::RunFileSettings s;
    s.cardType = kAdcWdmCard;
    s.cardName = "wdm";
    s.lengthAsked = s.points = kLong;
    s.accumulationsAsked = s.accumulationsRun = 1;
    std::string why;
    s.cardSource = "simulated";
    adccard::Hdf5RunFile::Opening opening;
    opening.existing = adccard::Hdf5RunFile::Existing::kReplace;
    opening.level = level;
    if (!file.Open(folder + "/run.h5", s, {adccard::LibraryVersion(), "bench"}, opening, why)) return false;
    adccard::Acquisition a;
    a.ok = true;
    a.view = p.words.data();
    a.points = kLong;
    for (int i = 0; i < kFileRun; ++i) {
        a.number = std::uint64_t(i) + 1;
        if (!file.Take(a, why)) return false;
    }
    return file.Finish("completed", "", why);
}

// The same bytes: each acquisition's words, its two times and its temperature.
// Both files live on one file system, and its writeback of one side's file can
// run while the other side is timed: on ext4 a file truncated to nothing (this
// side's O_TRUNC) is written back when it is closed, so the ratio moves with
// what each side leaves the file system to do, not only with its own work.
bool WritePlain(const Payload& p)
{
    const int fd = ::open((folder + "/run.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = true;
    std::int64_t times[2] = {1, 2};
    float celsius = 25;
    for (int i = 0; i < kFileRun && ok; ++i) {
        ok = ::write(fd, p.words.data(), kLong * 8) == ssize_t(kLong * 8) &&
             ::write(fd, times, sizeof times) == ssize_t(sizeof times) &&
             ::write(fd, &celsius, sizeof celsius) == ssize_t(sizeof celsius);
    }
    return ::close(fd) == 0 && ok;
}

void Hdf5Interleaved(benchmark::State& state)
{
    const Payload p;
    const int level = int(state.range(0));
    double hdf5 = 0, plain = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (!WritePlain(p)) state.SkipWithError("write(2) failed");
        const auto t1 = Clock::now();
        if (!WriteHdf5(p, level)) state.SkipWithError("the HDF5 file could not be written");
        const auto t2 = Clock::now();
        plain += Ns(t0, t1);
        hdf5 += Ns(t1, t2);
    }
    SetInterleavedCounters(state, "hdf5_ns", hdf5, "write_ns", plain);
    state.counters["level"] = level;
}

BENCHMARK(RunInterleaved)->Repetitions(5)->ReportAggregatesOnly(false);
BENCHMARK(Hdf5Interleaved)->Arg(0)->Arg(1)->Repetitions(5);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    char name[] = "/tmp/bench-run-XXXXXX";
    if (!::mkdtemp(name)) return 1;
    folder = name;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove((folder + "/run.h5").c_str());
    std::remove((folder + "/run.bin").c_str());
    ::rmdir(name);
    return 0;
}
