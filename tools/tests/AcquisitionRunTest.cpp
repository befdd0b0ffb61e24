// Runs of acquisitions on the simulated cards: what the sink receives, how a run
// ends, and the interval between starts.

#include <gmock/gmock.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AcquisitionRun.h"
#include "AdcPlatform.h"
#include "CADC.h"
#include "CardKind.h"
#include "IsaCardModel.h"
#include "LegacyCardModel.h"
#include "SimPortSpace.h"
#include "SimWdmCard.h"
#include "WdmCardModel.h"

namespace {

using adctools::Acquisition;
using adctools::AcquisitionRun;
using adctools::RunEnd;
using adctools::RunHooks;
using adctools::RunPlan;
using adctools::RunReport;
using ::testing::HasSubstr;

// The models are attached at this base, and `Plan`, `Configure` and `SingleAcquisition` all pass
// the same one, so the addresses agree by construction.
constexpr std::uint16_t kBase = 0x240;

// One simulated card of a kind, its world side at hand.
struct Rig {
    // Each rig holds all three card models under one seed, and `kind` decides which of them the
    // `CADC` reaches. Two rigs of the same kind and seed therefore start alike, which
    // `SingleAcquisition` depends on for its comparison.
    explicit Rig(int kind, std::uint32_t seed = 7) : code(kind), wdm(seed), isa(seed), legacy(seed)
    {
        // Only the cards driven through ports are attached. A WDM rig attaches nothing, since its
        // `CADC` goes through the simulated driver.
        if (kind == kAdcLegacyCard) ports.Attach(legacy, kBase, LegacyCardModel::kPorts);
        if (kind == kAdcIsaCard) ports.Attach(isa, kBase, IsaCardModel::kRegisters);
        // The ISA card's sensor word as a PT100 at 25 degC gives it.
        WdmCardModel converter;
        converter.SetTemperature(25);
        isa.SetTemperatureWord(static_cast<std::uint16_t>(converter.RawTemperature()));
        legacy.SetTemperatureRaw(LegacyCardModel::RawForCelsius(25));
        platform = std::make_unique<AdcPlatform>(wdm.Driver(), ports);
        // The platform has to exist before this line, because the port-driven kinds dereference it
        // here. The WDM kind uses the platform `SimWdmCard` brings along instead.
        adc = std::make_unique<CADC>(kind == kAdcWdmCard ? wdm.Platform() : *platform);
    }
    // Sets all three models whatever the rig's kind, so a test need not know which card it is
    // holding.
    void Hold()
    {
        wdm.Model().HoldAcquisitions();
        isa.SetStateReadsUntilOver(0);
        legacy.SetStatusReadsUntilOver(0);
    }
    bool Configure() { return adc->ADConfig(0, kBase, code) == 0; }

    int code;
    SimWdmCard wdm;
    SimPortSpace ports;
    IsaCardModel isa;
    LegacyCardModel legacy;
    std::unique_ptr<AdcPlatform> platform;
    // Declared last and so destroyed first, while the platform, the port space and the models it
    // was built on still exist.
    std::unique_ptr<CADC> adc;
};

// A `count` of 0 sets no number at which the run completes; such a run needs another end, such as
// the `interrupted` hook. The five second timeout is a default that a test may shorten on the
// returned plan.
RunPlan Plan(int code, long long length, long long accumulations, long long count)
{
    RunPlan p;
    // The plan keeps only a pointer, so the object `CardKindOf` refers to must outlive the plan.
    p.kind = &adccard::CardKindOf(code);
    p.port = kBase;
    p.length = length;
    p.accumulations = accumulations;
    p.sensor = adccard::SensorKindOf(kAdcPt100);
    p.count = count;
    p.timeout = 5;
    return p;
}

// Keeps copies of what it is given; `onTake` may act on the world or refuse.
struct Keeper : adctools::RunSink {
    // The copied `a` still carries the run's own word pointers. Tests compare the two vectors,
    // which own their data, and take only the scalar fields from `a`.
    struct Kept {
        Acquisition a;
        std::vector<adc_ulong> word1, word2;
    };
    std::vector<Kept> kept;
    // `taken` is the number kept before this acquisition: 0 during the first call, 1 during the
    // second.
    std::function<bool(std::size_t taken, std::string& why)> onTake;
    bool refuse = false;

    bool Take(const Acquisition& a, std::string& why) override
    {
        // Looked at before `onTake` runs, so a hook that sets `refuse` while the second
        // acquisition is offered still lets that one be kept. The third is the first to be
        // refused, which leaves two.
        if (refuse) {
            why = "no room";
            return false;
        }
        if (onTake && !onTake(kept.size(), why)) return false;
        kept.push_back({a, {a.word1, a.word1 + a.points}, {a.word2, a.word2 + a.points}});
        return true;
    }
};

// What one plain acquisition delivers on a fresh card of the same seed.
std::vector<adc_ulong> SingleAcquisition(int code, long long length, long long accumulations)
{
    Rig rig(code);
    EXPECT_TRUE(rig.Configure());
    EXPECT_EQ(0, rig.adc->ADStart(0, adc_long(length), adc_long(accumulations), kBase, code));
    // Bounded, so that a card which never reports its end cannot hang the test.
    for (int i = 0; i < 1000 && rig.adc->IsAcqOver() != 1; ++i) {}
    // The buffers are sized by what the card delivers, not by what was asked: a length of 100 on
    // the WDM card needs room for 128 points in each.
    const std::size_t points = std::size_t(adccard::PointsDelivered(adccard::CardKindOf(code), length));
    std::vector<adc_ulong> w1(points), w2(points);
    EXPECT_EQ(0, rig.adc->DataRead(w1.data(), w2.data()));
    // The second words follow all the first words in one vector, the layout in which the run's
    // test joins its own two.
    w1.insert(w1.end(), w2.begin(), w2.end());
    return w1;
}

TEST(AcquisitionRun, KeepsEachAcquisitionAsTheCardKindDeliversIt)
{
    struct Row {
        int code;
        long long length, accumulations;
        std::size_t points;  // what the card kind delivers of the length asked
        bool measured;       // its temperature measurement runs
    };
    // The first two rows ask for lengths the card does not deliver as asked, one raised from 100
    // to 128 and one cut from 20000 to 16300. The last gets exactly what it asks.
    const Row rows[] = {
        {kAdcWdmCard, 100, 4, 128, true},
        {kAdcIsaCard, 20000, 2, 16300, true},
        // The legacy card reads its PT100 without ADConfig starting it.
        {kAdcLegacyCard, 2000, 3, 2000, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(adccard::CardKindOf(row.code).name);
        Rig rig(row.code);
        ASSERT_TRUE(rig.Configure());
        Keeper sink;
        const RunReport r =
            AcquisitionRun(*rig.adc, Plan(row.code, row.length, row.accumulations, 3)).Run(sink, {});
        EXPECT_EQ(RunEnd::kCompleted, r.end) << r.why;
        ASSERT_EQ(3u, r.done);
        ASSERT_EQ(3u, sink.kept.size());
        // Each of the three acquisitions is compared with this one result, so a card started again
        // within a run must give the same words as a fresh card's first start.
        const std::vector<adc_ulong> single = SingleAcquisition(row.code, row.length, row.accumulations);
        for (std::size_t i = 0; i < 3; ++i) {
            const auto& k = sink.kept[i];
            EXPECT_EQ(i, k.a.index);
            EXPECT_EQ(row.points, k.a.points);
            std::vector<adc_ulong> both = k.word1;
            both.insert(both.end(), k.word2.begin(), k.word2.end());
            EXPECT_EQ(single, both) << "acquisition " << i;
            EXPECT_LE(k.a.startNs, k.a.endNs);
            // The first acquisition has no predecessor. For the others, a start before the
            // previous end would mean that two acquisitions overlapped.
            if (i > 0) {
                EXPECT_LE(sink.kept[i - 1].a.endNs, k.a.startNs);
            }
            // NaN is how an acquisition says it has no temperature, so it is tested with `isnan`
            // and not by comparing values.
            EXPECT_EQ(row.measured, !std::isnan(k.a.celsius));
        }
        EXPECT_EQ(sink.kept.front().a.startNs, r.firstStartNs);
        EXPECT_EQ(sink.kept.back().a.endNs, r.lastEndNs);
        EXPECT_EQ(row.measured, !std::isnan(r.lowestCelsius));
    }
}

TEST(AcquisitionRun, RecordsTheTemperatureRangeAndNoSaturatedReading)
{
    Rig rig(kAdcWdmCard);
    ASSERT_TRUE(rig.Configure());
    const float seen[] = {21.0f, 23.5f, 22.0f};
    Keeper sink;
    sink.onTake = [&](std::size_t taken, std::string&) {
        // Sets the temperature for the acquisition after this one: the first call sets 23.5, the
        // second 22.0, and the third sets nothing. With the highest value in the middle, neither
        // the first nor the last reading alone could pass for the maximum.
        if (taken + 1 < std::size(seen)) rig.wdm.Model().SetTemperature(seen[taken + 1]);
        return true;
    };
    rig.wdm.Model().SetTemperature(seen[0]);
    const RunReport r = AcquisitionRun(*rig.adc, Plan(kAdcWdmCard, 128, 1, 3)).Run(sink, {});
    ASSERT_EQ(3u, r.done);
    EXPECT_NEAR(21.0, r.lowestCelsius, 0.2);
    EXPECT_NEAR(23.5, r.highestCelsius, 0.2);

    // A sensor at the end of its converter's span is no temperature.
    rig.wdm.Model().SetTemperature(adccard::SensorKindOf(kAdcPt100)->highest + 50);
    Keeper saturated;
    const RunReport s = AcquisitionRun(*rig.adc, Plan(kAdcWdmCard, 128, 1, 1)).Run(saturated, {});
    // The acquisition still counts as done; only its temperature is left out, and the run's range
    // stays NaN.
    ASSERT_EQ(1u, s.done);
    EXPECT_TRUE(std::isnan(saturated.kept[0].a.celsius));
    EXPECT_TRUE(std::isnan(s.lowestCelsius));
}

TEST(AcquisitionRun, StartsNoSoonerThanTheIntervalAfterThePreviousStart)
{
    Rig rig(kAdcWdmCard);
    ASSERT_TRUE(rig.Configure());
    RunPlan plan = Plan(kAdcWdmCard, 128, 1, 3);
    // In seconds: 0.05 is the 50,000,000 ns checked below, measured from start to start and not
    // from the previous end.
    plan.interval = 0.05;
    Keeper sink;
    const RunReport r = AcquisitionRun(*rig.adc, plan).Run(sink, {});
    ASSERT_EQ(3u, r.done);
    for (std::size_t i = 1; i < 3; ++i)
        EXPECT_GE(sink.kept[i].a.startNs - sink.kept[i - 1].a.startNs, 50'000'000) << "acquisition " << i;
}

TEST(AcquisitionRun, UntilStoppedRunsUntilASignalAndStopsTheCard)
{
    const struct {
        int signal;
        const char* why;
    } rows[] = {
        {SIGINT, "stopped by SIGINT"},
        {SIGTERM, "stopped by SIGTERM"},
#ifdef SIGHUP
        {SIGHUP, "stopped by SIGHUP"},
#endif
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        Rig rig(kAdcWdmCard);
        ASSERT_TRUE(rig.Configure());
        std::uint64_t seen = 0;
        RunHooks hooks;
        hooks.progress = [&](std::uint64_t done, double) { seen = done; };
        // Reports nothing until `progress` has told of five acquisitions. Exactly five are
        // expected, so the run must ask this hook before it keeps a sixth.
        hooks.interrupted = [&] { return seen >= 5 ? row.signal : 0; };
        Keeper sink;
        const RunReport r = AcquisitionRun(*rig.adc, Plan(kAdcWdmCard, 128, 1, 0)).Run(sink, hooks);
        EXPECT_EQ(RunEnd::kInterrupted, r.end);
        EXPECT_EQ(row.signal, r.signal);
        EXPECT_EQ(row.why, r.why);
        EXPECT_EQ(5u, r.done);
        EXPECT_EQ(5u, sink.kept.size());
        EXPECT_FALSE(rig.wdm.Model().Running());
    }
}

TEST(AcquisitionRun, SignalDuringAHeldAcquisitionStopsTheCardAndKeepsTheEarlierOnes)
{
    Rig rig(kAdcWdmCard);
    ASSERT_TRUE(rig.Configure());
    Keeper sink;
    bool held = false;
    sink.onTake = [&](std::size_t taken, std::string&) {
        // This is the second acquisition being handed over, so the third is the first to start on
        // a held card.
        if (taken == 1) {
            rig.Hold();
            held = true;
        }
        return true;
    };
    RunHooks hooks;
    int polls = 0;
    // Polls count only once the card is held, because `&&` skips the increment before that. The
    // next 20 polls answer 0 and the 21st answers SIGINT.
    hooks.interrupted = [&] { return held && ++polls > 20 ? SIGINT : 0; };
    const RunReport r = AcquisitionRun(*rig.adc, Plan(kAdcWdmCard, 128, 1, 10)).Run(sink, hooks);
    EXPECT_EQ(RunEnd::kInterrupted, r.end);
    EXPECT_EQ(2u, r.done);
    EXPECT_FALSE(rig.wdm.Model().Running());
}

TEST(AcquisitionRun, EndsOnEveryKindOfFaultWithWhatWasKept)
{
    struct Row {
        const char* name;
        std::function<void(Rig&, Keeper&)> fault;  // armed once two acquisitions are kept
        RunEnd end;
        const char* why;
    };
    const Row rows[] = {
        {"card stops ending its acquisitions", [](Rig& rig, Keeper&) { rig.Hold(); }, RunEnd::kTimeout,
         "did not end within"},
        {"driver refuses the data", [](Rig& rig, Keeper&) { rig.wdm.Model().RefuseReads(true); },
         RunEnd::kCardFailed, "DataRead failed"},
        {"driver refuses the next start", [](Rig& rig, Keeper&) { rig.wdm.Model().RefuseRequest(1); },
         RunEnd::kCardFailed, "ADStart failed"},
        {"sink cannot keep more", [](Rig&, Keeper& sink) { sink.refuse = true; }, RunEnd::kSinkFailed,
         "no room"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig(kAdcWdmCard);
        ASSERT_TRUE(rig.Configure());
        Keeper sink;
        sink.onTake = [&](std::size_t taken, std::string&) {
            // Armed while the second acquisition is handed over, and the hook still accepts that
            // one. The fault can only strike from the third on, hence two kept in every row.
            if (taken == 1) row.fault(rig, sink);
            return true;
        };
        RunPlan plan = Plan(kAdcWdmCard, 128, 1, 10);
        // Short, since the held row waits it out, yet well past what a loaded
        // machine (or Wine) takes for one 128-point acquisition.
        plan.timeout = 1.0;
        const RunReport r = AcquisitionRun(*rig.adc, plan).Run(sink, {});
        EXPECT_EQ(row.end, r.end);
        EXPECT_THAT(r.why, HasSubstr(row.why));
        EXPECT_EQ(2u, r.done);
        EXPECT_EQ(2u, sink.kept.size());
        // The report's last end belongs to the last acquisition kept, not to the one that failed
        // after it.
        EXPECT_EQ(r.lastEndNs, sink.kept.back().a.endNs);
    }
}

}  // namespace
