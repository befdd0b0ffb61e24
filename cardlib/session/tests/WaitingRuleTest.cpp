// The waiting rule against a card that ends a fixed time after its start, with
// the polls' pauses stretched by what a sleeping thread overshoots.

#include <gtest/gtest.h>

#include <chrono>

#include "WaitingRule.h"

namespace adccardtest {
namespace {

using adccard::session::WaitingRule;
using Duration = WaitingRule::Duration;
using namespace std::chrono_literals;

struct Waited {
    Duration latency;  // from the card's end to the poll that saw it
    unsigned polls;
    Duration first;  // the pause before the first poll
};

// Polls as the session does: the first after First(), each next after Next();
// every pause lasts `overshoot` longer than asked, as a sleep does, and each poll
// takes `poll` from its sending to its answer, the card seeing it halfway.
Waited Wait(WaitingRule& rule, const WaitingRule::Key& key, Duration end, Duration overshoot = 60us,
            Duration poll = 0us)
{
    WaitingRule::Wait wait = rule.Begin(key);
    const Duration first = wait.First();
    Duration t = first == Duration::zero() ? first : first + overshoot;
    for (unsigned polls = 1;; ++polls) {
        const Duration answered = t + poll;
        if (t + poll / 2 >= end) {
            rule.Ended(wait, t, answered);
            return {answered - end, polls, first};
        }
        t = answered + wait.Next(t, answered) + overshoot;
    }
}

const WaitingRule::Key kKey{1024, 16, 0};

TEST(WaitingRule, AFirstAcquisitionIsPolledAtOnceThenWithPausesGrowingToUnder1ms)
{
    WaitingRule rule;
    WaitingRule::Wait wait = rule.Begin(kKey);
    EXPECT_FALSE(wait.Foreseen());
    EXPECT_EQ(Duration::zero(), wait.First());
    const Duration expected[] = {20us, 40us, 80us, 160us, 320us, 640us, 900us, 900us, 900us};
    Duration t{};
    for (const Duration pause : expected) {
        const Duration next = wait.Next(t, t);
        EXPECT_EQ(pause, next);
        t += next;
    }
}

TEST(WaitingRule, RepeatedAcquisitionsAreSeenJustAfterTheirEndWithFewPolls)
{
    for (const Duration end : {Duration(3ms), Duration(20ms), Duration(250ms)}) {
        SCOPED_TRACE(std::chrono::duration_cast<std::chrono::microseconds>(end).count());
        WaitingRule rule;
        const Waited first = Wait(rule, kKey, end);
        EXPECT_LE(first.latency, 1ms) << "a first end is seen within about 1 ms";
        Waited last{};
        for (int i = 0; i < 10; ++i) last = Wait(rule, kKey, end);
        EXPECT_LE(last.latency, 100us);
        EXPECT_LE(last.polls, 8u) << "it sleeps until just before the end";
        EXPECT_GE(last.first, end - WaitingRule::Guard(end) - 200us);
        EXPECT_LT(last.first, end);
    }
}

// A held acquisition fired late: seen as a first end would be, and the ends
// agree again once it is no longer among the last few.
TEST(WaitingRule, AnEndLaterThanLearnedIsSeenWithin1msAndTheRuleSettlesAgain)
{
    WaitingRule rule;
    for (int i = 0; i < 8; ++i) Wait(rule, kKey, 10ms);
    ASSERT_TRUE(rule.Expected(kKey).has_value());
    EXPECT_LE(Wait(rule, kKey, 500ms).latency, 1ms);
    EXPECT_FALSE(rule.Expected(kKey).has_value()) << "the ends disagree";
    for (int i = 0; i < 4; ++i) EXPECT_LE(Wait(rule, kKey, 10ms).latency, 1ms);
    EXPECT_LE(Wait(rule, kKey, 10ms).latency, 100us);
    // The acquisitions now take longer for good: learned after a few.
    for (int i = 0; i < 5; ++i) Wait(rule, kKey, 40ms);
    const Waited w = Wait(rule, kKey, 40ms);
    EXPECT_LE(w.latency, 100us);
    EXPECT_LE(w.polls, 6u);
}

TEST(WaitingRule, AnEndEarlierThanLearnedIsSeenWithin1msAndLearned)
{
    WaitingRule rule;
    for (int i = 0; i < 8; ++i) Wait(rule, kKey, 10ms);
    for (int i = 0; i < 6; ++i) EXPECT_LE(Wait(rule, kKey, 6ms).latency, 4ms + 60us) << i;
    const Waited w = Wait(rule, kKey, 6ms);
    EXPECT_LE(w.latency, 100us);
    EXPECT_LT(w.first, 6ms);
}

// Ends that cannot be foreseen (a trigger from outside) are waited for as first
// ones: seen within 1 ms, with pauses that keep the polls few.
TEST(WaitingRule, EndsThatVaryAreWaitedForAsFirstOnes)
{
    WaitingRule rule;
    const Duration ends[] = {12ms, 3ms, 40ms, 7ms, 7500us, 25ms, 1ms, 90ms, 2ms, 60ms};
    for (const Duration end : ends) {
        const Waited w = Wait(rule, kKey, end);
        EXPECT_LE(w.latency, 1ms) << std::chrono::duration_cast<std::chrono::microseconds>(end).count();
        EXPECT_LE(w.polls, unsigned(end / 1ms) + 12);
    }
}

// A poll through a driver takes its time: the rule wakes early enough for its
// first poll to reach the card before the end.
TEST(WaitingRule, APollThatTakesItsTimeIsSentEarlyEnough)
{
    WaitingRule rule;
    for (int i = 0; i < 8; ++i) Wait(rule, kKey, 20ms, 60us, 250us);
    const Waited w = Wait(rule, kKey, 20ms, 60us, 250us);
    EXPECT_GT(w.polls, 1u) << "the first poll came after the end";
    EXPECT_LE(w.latency, 100us + 250us);
}

TEST(WaitingRule, EachSettingsLearnTheirOwnEnd)
{
    WaitingRule rule;
    const WaitingRule::Key shorter{128, 1, 0}, other{1024, 16, 1};
    for (int i = 0; i < 8; ++i) {
        Wait(rule, kKey, 20ms);
        Wait(rule, shorter, 1ms);
    }
    EXPECT_LE(Wait(rule, kKey, 20ms).latency, 100us);
    EXPECT_LE(Wait(rule, shorter, 1ms).latency, 100us);
    EXPECT_FALSE(rule.Begin(other).Foreseen()) << "another trigger is other settings";
    // The least recently used settings make room for new ones.
    for (int k = 0; k < 8; ++k) Wait(rule, {200 + k, 1, 0}, 1ms);
    EXPECT_FALSE(rule.Begin(kKey).Foreseen());
}

}  // namespace
}  // namespace adccardtest
