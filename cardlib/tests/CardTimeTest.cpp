// The simulated cards' time: with a duration set, an acquisition ends that long
// after its start, as a real card ends, whatever the polls; a hold outlasts the
// duration; and each card tells when its last acquisition ended. Every card kind
// behind one facade, on a clock the test moves itself.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "AdcControlCodes.h"
#include "CardClock.h"
#include "PortCardRig.h"

namespace adccardtest {
namespace {

class ManualClock final : public adccard::CardClock {
public:
    std::uint64_t NowUs() override { return now; }
    std::uint64_t now = 5'000'000;
};

// One card kind's world side in the same words for all three.
struct Kind {
    const char* name;
    int code;
    std::function<void(PortCardRig&, std::uint64_t)> duration;
    std::function<void(PortCardRig&)> hold;
    std::function<void(PortCardRig&)> fire;
    std::function<std::uint64_t(const PortCardRig&)> endedAt;
    std::function<bool(const PortCardRig&)> running;
};

void PrintTo(const Kind& kind, std::ostream* os) { *os << kind.name; }

const std::vector<Kind>& Kinds()
{
    static const std::vector<Kind> kinds = {
        {"wdm", kWdm, [](PortCardRig& r, std::uint64_t us) { r.wdm.Model().SetDurationUs(us); },
         [](PortCardRig& r) { r.wdm.Model().HoldAcquisitions(); },
         [](PortCardRig& r) { r.wdm.Model().FireAcquisition(); },
         [](const PortCardRig& r) { return r.wdm.Model().EndedAt(); },
         [](const PortCardRig& r) { return r.wdm.Model().Running(); }},
        {"isa", kIsa, [](PortCardRig& r, std::uint64_t us) { r.isa.SetDurationUs(us); },
         [](PortCardRig& r) { r.isa.SetStateReadsUntilOver(0); },
         [](PortCardRig& r) { r.isa.EndAcquisition(); }, [](const PortCardRig& r) { return r.isa.EndedAt(); },
         [](const PortCardRig& r) { return r.isa.Running(); }},
        {"legacy", kLegacy, [](PortCardRig& r, std::uint64_t us) { r.legacy.SetDurationUs(us); },
         [](PortCardRig& r) { r.legacy.SetStatusReadsUntilOver(0); },
         [](PortCardRig& r) { r.legacy.EndAcquisition(); },
         [](const PortCardRig& r) { return r.legacy.EndedAt(); },
         [](const PortCardRig& r) { return r.legacy.Running(); }},
    };
    return kinds;
}

class CardTime : public ::testing::TestWithParam<Kind> {
protected:
    void SetUp() override
    {
        rig.wdm.Model().SetClock(clock);
        rig.isa.SetClock(clock);
        rig.legacy.SetClock(clock);
        ASSERT_EQ(0, rig.adc.ADConfig(0, rig.Base(kind.code), kind.code));
    }
    int Start() { return rig.adc.ADStart(0, kPoints, 2, rig.Base(kind.code), kind.code); }
    static constexpr adc_long kPoints = 128;

    const Kind& kind = GetParam();
    ManualClock clock;
    PortCardRig rig;
};

TEST_P(CardTime, AnAcquisitionEndsItsDurationAfterItsStartWhateverThePolls)
{
    kind.duration(rig, 5000);
    const std::uint64_t start = clock.now;
    ASSERT_EQ(0, Start());
    // Far more polls than a card without a duration takes.
    for (int i = 0; i < 20; ++i) {
        clock.now += 200;
        ASSERT_EQ(0, rig.adc.IsAcqOver()) << "poll " << i;
    }
    clock.now = start + 4999;
    EXPECT_EQ(0, rig.adc.IsAcqOver());
    EXPECT_EQ(0u, kind.endedAt(rig)) << "nothing ended yet";
    // Polled late, it ended at its time all the same.
    clock.now = start + 5000 + 731;
    EXPECT_EQ(1, rig.adc.IsAcqOver());
    EXPECT_EQ(start + 5000, kind.endedAt(rig));
    std::vector<adc_ulong> d1(kPoints), d2(kPoints);
    EXPECT_EQ(0, rig.adc.DataRead(d1.data(), d2.data()));
    if (kind.code == kWdm) {
        std::uint32_t w1, w2;
        WdmCardModel::Point(kRigSeed, 99, 2, w1, w2);
        EXPECT_EQ(w1, d1[99]);
        EXPECT_EQ(w2, d2[99]);
    } else if (kind.code == kIsa) {
        EXPECT_EQ(2 * IsaCardModel::Sample(kRigSeed, 0, 99), d1[99]);
    }

    // The next one takes its own time from its own start.
    const std::uint64_t second = clock.now += 10'000;
    ASSERT_EQ(0, Start());
    clock.now = second + 4999;
    EXPECT_EQ(0, rig.adc.IsAcqOver());
    clock.now = second + 5000;
    EXPECT_EQ(1, rig.adc.IsAcqOver());
    EXPECT_EQ(second + 5000, kind.endedAt(rig));
}

// The card's time runs whether or not anybody looks: the world side sees the end
// at once, and the card's data are those of the ended acquisition.
TEST_P(CardTime, TheEndIsSeenWithoutAPoll)
{
    kind.duration(rig, 1000);
    const std::uint64_t start = clock.now;
    ASSERT_EQ(0, Start());
    EXPECT_TRUE(kind.running(rig));
    clock.now += 3'600'000'000ull;
    EXPECT_FALSE(kind.running(rig));
    EXPECT_EQ(start + 1000, kind.endedAt(rig));
    // A hold asked for now comes too late for this acquisition.
    kind.hold(rig);
    EXPECT_EQ(1, rig.adc.IsAcqOver());
    EXPECT_EQ(start + 1000, kind.endedAt(rig));
}

TEST_P(CardTime, AHoldOutlastsTheDuration)
{
    kind.duration(rig, 1000);
    kind.hold(rig);
    ASSERT_EQ(0, Start());
    for (int i = 0; i < 10; ++i) {
        clock.now += 1'000'000;
        ASSERT_EQ(0, rig.adc.IsAcqOver()) << "poll " << i;
    }
    const std::uint64_t fired = clock.now += 17;
    kind.fire(rig);
    EXPECT_EQ(1, rig.adc.IsAcqOver());
    EXPECT_EQ(fired, kind.endedAt(rig));
}

// A hold set while an acquisition runs holds that one too, even after its time.
TEST_P(CardTime, AHoldSetWhileItRunsHoldsItPastItsTime)
{
    kind.duration(rig, 1000);
    ASSERT_EQ(0, Start());
    clock.now += 500;
    kind.hold(rig);
    clock.now += 10'000;
    EXPECT_EQ(0, rig.adc.IsAcqOver());
    EXPECT_TRUE(kind.running(rig));
    kind.fire(rig);
    EXPECT_EQ(1, rig.adc.IsAcqOver());
    EXPECT_EQ(clock.now, kind.endedAt(rig));
}

TEST_P(CardTime, NoDurationEndsByPollsAgainAtThePollsMoment)
{
    kind.duration(rig, 1000);
    kind.duration(rig, 0);
    ASSERT_EQ(0, Start());
    clock.now += 1'000'000;
    EXPECT_EQ(0, rig.adc.IsAcqOver());
    EXPECT_EQ(0, rig.adc.IsAcqOver());
    clock.now += 3;
    EXPECT_EQ(1, rig.adc.IsAcqOver()) << "every card ends at its third poll at first";
    EXPECT_EQ(clock.now, kind.endedAt(rig));
}

INSTANTIATE_TEST_SUITE_P(Kinds, CardTime, ::testing::ValuesIn(Kinds()),
                         [](const ::testing::TestParamInfo<Kind>& p) { return std::string(p.param.name); });

// An acquisition stopped before its time delivers nothing, and the card still
// names the end of the one before.
TEST(CardTimeWdm, AStopBeforeTheEndLeavesTheEarlierEnd)
{
    ManualClock clock;
    WdmCardModel card;
    card.SetClock(clock);
    card.SetDurationUs(100);
    std::uint32_t returned = 0;
    ASSERT_TRUE(card.Control(AdcControl::SamStart, nullptr, 0, nullptr, 0, returned));
    clock.now += 100;
    EXPECT_FALSE(card.Running());
    const std::uint64_t first = card.EndedAt();
    EXPECT_EQ(clock.now, first);
    ASSERT_TRUE(card.Control(AdcControl::SamStart, nullptr, 0, nullptr, 0, returned));
    clock.now += 50;
    ASSERT_TRUE(card.Control(AdcControl::SamStop, nullptr, 0, nullptr, 0, returned));
    clock.now += 1000;
    EXPECT_FALSE(card.Running());
    EXPECT_EQ(first, card.EndedAt());
    EXPECT_EQ(1u, card.Acquisitions());
}

// Before anything reads the legacy card's memory, the world side already sees the
// data the ended acquisition added.
TEST(CardTimeLegacy, TheMemoryHoldsTheEndedAcquisitionBeforeItIsRead)
{
    ManualClock clock;
    PortCardRig rig;
    rig.legacy.SetClock(clock);
    rig.legacy.SetDurationUs(10);
    ASSERT_EQ(0, rig.adc.ADStart(0, 128, 3, kLegacyBase, kLegacy));
    clock.now += 10;
    const std::uint32_t seen = rig.legacy.Word(0, 7);
    EXPECT_EQ(1, rig.adc.IsAcqOver());
    EXPECT_EQ(seen, rig.legacy.Word(0, 7));
    EXPECT_FALSE(rig.legacy.Running());
}

TEST(CardTimeCore, ACardWithoutAClockTakesNoDuration)
{
    adccard::WdmCardCore card;
    EXPECT_FALSE(card.HasClock());
    EXPECT_FALSE(card.SetDurationUs(1000));
    EXPECT_EQ(0u, card.DurationUs());
}

TEST(CardClock, CountersBecomeMicrosecondsWithoutOverflow)
{
    struct Row {
        std::uint64_t count, frequency, us;
    } const rows[] = {
        {0, 10'000'000, 0},
        {9, 10'000'000, 0},
        {10, 10'000'000, 1},
        {3'579'545, 3'579'545, 1'000'000},
        {0xFFFFFFFFFFFFFFFFull, 10'000'000, 1'844'674'407'370'955'161ull},
        {0x7FFFFFFFFFFFFFFFull, 2'999'999'999, 3'074'457'346'643'077ull},
        {123, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.count << " at " << r.frequency);
        EXPECT_EQ(r.us, adccard::CounterToUs(r.count, r.frequency));
    }
}

}  // namespace
}  // namespace adccardtest
