// Runs of acquisitions on a session: what the sink keeps, how a run ends (and
// that every way keeps what came before), the interval between starts, on the
// in-process cards and through the driver alike.

#include <gmock/gmock.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "AcquisitionRun.h"
#include "AdcControlCodes.h"
#include "CardSession.h"
#include "SessionRig.h"
#include "SimWdmCard.h"

namespace adccardtest {
namespace {

using adccard::Acquisition;
using adccard::AcquisitionRun;
using adccard::CardSession;
using adccard::ParseCardSpec;
using adccard::RunEnd;
using adccard::RunHooks;
using adccard::RunPlan;
using adccard::RunReport;
using adccard::SessionError;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

RunPlan Plan(long long length, long long accumulations, std::uint64_t count)
{
    RunPlan p;
    p.settings = {length, accumulations, 0};
    p.count = count;
    return p;
}

// Keeps copies of what it is given; `onTake` may act on the world or refuse.
struct Keeper : adccard::RunSink {
    std::vector<Acquisition> kept;  // each owning a copy of its words
    std::function<bool(std::size_t taken, std::string& why)> onTake;

    bool Take(const Acquisition& a, std::string& why) override
    {
        if (onTake && !onTake(kept.size(), why)) return false;
        Acquisition copy = a;
        copy.words.assign(a.Words(), a.Words() + a.WordCount());
        copy.view = nullptr;
        kept.push_back(std::move(copy));
        return true;
    }
};

std::vector<adc_ulong> WordsOf(const Acquisition& a) { return {a.Words(), a.Words() + a.WordCount()}; }

TEST(AcquisitionRun, KeepsEachAcquisitionAsTheCardKindDeliversIt)
{
    struct Row {
        const char* spec;
        long long length, accumulations;
        long long points;  // what the card kind delivers of the length asked
    };
    // Within the kinds' ranges: the session refuses what lies outside.
    const Row rows[] = {
        {"sim:wdm?seed=7", 300, 4, 300},
        {"sim:isa?seed=7", 16300, 2, 16300},
        {"sim:legacy?seed=7", 2000, 3, 2000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.spec);
        CardSession session(ParseCardSpec(row.spec));
        Keeper sink;
        const RunReport r = AcquisitionRun(session, Plan(row.length, row.accumulations, 3)).Run(sink);
        EXPECT_EQ(RunEnd::kCompleted, r.end) << r.why;
        ASSERT_EQ(3u, r.done);
        ASSERT_EQ(3u, sink.kept.size());
        CardSession fresh(ParseCardSpec(row.spec));
        const std::vector<adc_ulong> single = WordsOf(fresh.Acquire({row.length, row.accumulations, 0}));
        for (std::size_t i = 0; i < 3; ++i) {
            const Acquisition& a = sink.kept[i];
            EXPECT_EQ(i + 1, a.number);
            EXPECT_EQ(session.Identity(), a.session);
            EXPECT_EQ(row.points, a.points);
            EXPECT_EQ(single, WordsOf(a)) << "acquisition " << a.number;
            EXPECT_LE(a.startNs, a.endNs);
            if (i > 0) {
                EXPECT_LE(sink.kept[i - 1].endNs, a.startNs);
            }
            EXPECT_TRUE(a.temperature.Measured()) << a.temperature.why;
        }
        EXPECT_EQ(sink.kept.front().startNs, r.firstStartNs);
        EXPECT_EQ(sink.kept.back().endNs, r.lastEndNs);
        EXPECT_NEAR(25, r.lowestCelsius, 0.5);
    }
}

TEST(AcquisitionRun, RecordsTheTemperatureRangeAndCountsSaturatedReadings)
{
    CardSession session(ParseCardSpec("sim:wdm?temperature=21"));
    const double seen[] = {21.0, 23.5, 300.0, 22.0};
    Keeper sink;
    sink.onTake = [&](std::size_t taken, std::string&) {
        if (taken + 1 < std::size(seen))
            session.WithSimulatedCard(
                [&](adccard::SimulatedCard& card) { card.wdm->Model().SetTemperature(seen[taken + 1]); });
        return true;
    };
    const RunReport r = AcquisitionRun(session, Plan(128, 1, 4)).Run(sink);
    EXPECT_EQ(RunEnd::kCompleted, r.end) << r.why;
    ASSERT_EQ(4u, r.done);
    EXPECT_NEAR(21.0, r.lowestCelsius, 0.2);
    EXPECT_NEAR(23.5, r.highestCelsius, 0.2);
    // A sensor at the end of its span is no temperature, and no reason to stop.
    EXPECT_EQ(1u, r.saturated);
    EXPECT_EQ(adccard::TemperatureReading::kSaturated, sink.kept[2].temperature.state);
    EXPECT_TRUE(std::isnan(sink.kept[2].temperature.celsius));
}

TEST(AcquisitionRun, StartsNoSoonerThanTheIntervalAfterThePreviousStart)
{
    CardSession session(ParseCardSpec("sim:wdm"));
    RunPlan plan = Plan(128, 1, 3);
    plan.interval = 50ms;
    Keeper sink;
    const RunReport r = AcquisitionRun(session, plan).Run(sink);
    ASSERT_EQ(3u, r.done);
    for (std::size_t i = 1; i < 3; ++i)
        EXPECT_GE(sink.kept[i].startNs - sink.kept[i - 1].startNs, 50'000'000) << "acquisition " << i;
}

// Cancelled between acquisitions, during an interval, and while the card holds
// an acquisition: the run ends there, the card stopped, the earlier ones kept.
TEST(AcquisitionRun, TheCallersCancelEndsItWhereverItWaits)
{
    struct Row {
        const char* name;
        std::chrono::nanoseconds interval;
        bool hold;  // the acquisition after the cancel's turn is held until the cancel comes
    };
    const Row rows[] = {
        {"between acquisitions", 0ns, false},
        {"in an interval", 10s, false},
        {"in a held acquisition", 0ns, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CardSession session(ParseCardSpec("sim:wdm"));
        RunPlan plan = Plan(128, 1, 0);
        plan.interval = row.interval;
        Keeper sink;
        // After the first acquisition is kept: before the interval that follows it.
        bool cancel = false, held = false;
        sink.onTake = [&](std::size_t, std::string&) {
            if (row.hold)
                held = session.WithSimulatedCard(
                    [](adccard::SimulatedCard& card) { card.wdm->Model().HoldAcquisitions(); });
            else
                cancel = true;
            return true;
        };
        RunHooks hooks;
        // A held acquisition is cancelled once its wait has asked a few times.
        int askedWhileHeld = 0;
        hooks.cancelled = [&] { return cancel || (held && ++askedWhileHeld > 3); };
        const auto start = std::chrono::steady_clock::now();
        const RunReport r = AcquisitionRun(session, plan).Run(sink, hooks);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
        EXPECT_EQ(RunEnd::kInterrupted, r.end) << r.why;
        EXPECT_EQ(1u, r.done);
        EXPECT_EQ(1u, sink.kept.size());
        EXPECT_EQ(row.hold ? 2u : 1u, session.State().lastNumber);
        bool running = true;
        session.WithSimulatedCard(
            [&](adccard::SimulatedCard& card) { running = card.wdm->Model().Running(); });
        EXPECT_FALSE(running);
    }
}

// Every way a run ends keeps what came before, and says why, through the driver
// as in-process.
TEST(AcquisitionRun, EndsOnEveryKindOfFaultWithWhatWasKept)
{
    struct Row {
        const char* name;
        std::string world;  // told once two acquisitions are kept ("" for the sink's own row)
        RunEnd end;
        SessionError::Kind failure;
        const char* why;
        std::size_t kept;
    };
    const Row rows[] = {
        {"the card stops ending its acquisitions", "hold", RunEnd::kTimeout, SessionError::kTimeout,
         "did not report it over within", 2},
        {"the driver refuses the data", "refuse-reads on", RunEnd::kCardFailed, SessionError::kCardFailed,
         "DataRead failed", 2},
        {"the driver refuses the next start", "refuse 1", RunEnd::kCardFailed, SessionError::kCardFailed,
         "ADStart failed", 2},
        // The acquisition whose temperature failed is the card's: kept, and the run ends.
        {"the temperature cannot be read", "refuse-code " + std::to_string(AdcControl::RefTemRead),
         RunEnd::kCardFailed, SessionError::kCardFailed,
         "the temperature after acquisition 3 could not be read", 3},
        {"the sink cannot keep more", "", RunEnd::kSinkFailed, SessionError::kNone, "no room", 2},
    };
    for (const RigKind& kind : SessionRigs()) {
        SCOPED_TRACE(kind.name);
        const std::unique_ptr<SessionRig> rig = kind.make();
        if (!rig->Unavailable().empty()) GTEST_SKIP() << rig->Unavailable();
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            CardSession session(rig->Spec());
            ASSERT_TRUE(rig->World(session, "reset"));
            Keeper sink;
            sink.onTake = [&](std::size_t taken, std::string& why) {
                if (taken == 2 && row.world.empty()) {
                    why = "no room";
                    return false;
                }
                if (taken == 1 && !row.world.empty()) rig->World(session, row.world);
                return true;
            };
            RunPlan plan = Plan(128, 1, 10);
            // Short, since the held row waits it out, yet well past what a loaded
            // machine (or Wine) takes for one 128-point acquisition.
            plan.limit = 1s;
            const RunReport r = AcquisitionRun(session, plan).Run(sink);
            EXPECT_EQ(row.end, r.end) << r.why;
            EXPECT_EQ(row.failure, r.failure);
            EXPECT_THAT(r.why, HasSubstr(row.why));
            EXPECT_EQ(row.kept, r.done);
            ASSERT_EQ(row.kept, sink.kept.size());
            EXPECT_EQ(r.lastEndNs, sink.kept.back().endNs);
            for (const Acquisition& a : sink.kept) ExpectWdmTruth(a, SessionRig::kSeed, 128, 1);
        }
    }
}

TEST(AcquisitionRun, SettingsTheCardDoesNotTakeEndItBeforeTheFirstStart)
{
    CardSession session(ParseCardSpec("sim:wdm"));
    Keeper sink;
    const RunReport r = AcquisitionRun(session, Plan(40000, 1, 3)).Run(sink);
    EXPECT_EQ(RunEnd::kCardFailed, r.end);
    EXPECT_EQ(SessionError::kOutOfRange, r.failure);
    EXPECT_THAT(r.why, HasSubstr("length 40000 is outside"));
    EXPECT_EQ(0u, r.done);
    EXPECT_EQ(0u, session.State().acquisitions);
}

}  // namespace
}  // namespace adccardtest
