// A card with a duration ends its acquisition that long after its start, as a real
// card ends, on every way of reaching it: in-process, through the FUSE driver, the
// Windows kernel-mode driver, and the ISA register card. The card's clock is the
// system's monotonic clock, so each of its timestamps is set against the moments
// this test read that clock itself; nothing depends on how fast the machine is.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "CardUnderTest.h"

namespace adccardtest {
namespace {

class AcquisitionTime : public CardTest {};

TEST_P(AcquisitionTime, TheCardEndsItsDurationAfterItsStart)
{
    constexpr std::uint64_t kDurationUs = 100'000;
    // Generous: only a machine stalled for a minute comes near it.
    constexpr std::uint64_t kGiveUpUs = 60'000'000;
    card->SetDurationUs(kDurationUs);
    ASSERT_EQ(0, adc->ADConfig(0, 0, CardType()));
    const std::uint64_t before = card->NowUs();
    ASSERT_EQ(0, adc->ADStart(0, 128, 3, 0, CardType()));
    const std::uint64_t after = card->NowUs();

    std::uint64_t lastRunningAsked = 0, overKnownBy = 0;
    int runningPolls = 0;
    for (;;) {
        const std::uint64_t asked = card->NowUs();
        const int over = adc->IsAcqOver();
        const std::uint64_t answered = card->NowUs();
        ASSERT_TRUE(over == 0 || over == 1) << over;
        if (over == 1) {
            overKnownBy = answered;
            break;
        }
        lastRunningAsked = asked;
        ++runningPolls;
        ASSERT_LT(answered, after + kGiveUpUs) << "the acquisition never ended";
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }

    const std::uint64_t ended = card->EndedAtUs();
    EXPECT_LE(before + kDurationUs, ended) << "ended before its time";
    EXPECT_GE(after + kDurationUs, ended) << "ended after its time";
    EXPECT_LT(lastRunningAsked, ended) << "a poll after the end was answered running";
    EXPECT_GE(overKnownBy, ended) << "a poll before the end was answered over";
    EXPECT_GT(runningPolls, 0);

    std::vector<adc_ulong> d1(128), d2(128);
    ASSERT_EQ(0, adc->DataRead(d1.data(), d2.data()));
    for (std::uint32_t i : {0u, 127u}) {
        std::uint32_t w1, w2;
        card->ExpectedPoint(i, 3, w1, w2);
        EXPECT_EQ(w1, d1[i]) << "point " << i;
        EXPECT_EQ(w2, d2[i]) << "point " << i;
    }
}

ADC_ON_WDM_CARDS(AcquisitionTime);
ADC_ON_ISA_CARDS(AcquisitionTime);

}  // namespace
}  // namespace adccardtest
