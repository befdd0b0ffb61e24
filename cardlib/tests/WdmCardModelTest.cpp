// The simulated card itself: its data are what a looped accumulation would give,
// and its driver keeps to the contract's buffer lengths.

#include <gmock/gmock.h>

#include <set>

#include "AdcControlCodes.h"
#include "WdmCardModel.h"

namespace adccardtest {
namespace {

TEST(WdmCardModel, ClosedFormSumsMatchAccumulatingSampleBySample)
{
    for (std::uint32_t seed : {1u, 7u, 123456u}) {
        for (std::uint32_t a : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 100u, 1001u}) {
            for (std::uint32_t point : {0u, 1u, 511u, 16299u}) {
                SCOPED_TRACE(testing::Message() << "seed " << seed << " A " << a << " point " << point);
                std::uint32_t sum1 = 0, sum2 = 0;
                for (std::uint32_t k = 0; k < a; ++k) {
                    const std::uint32_t s1 = WdmCardModel::Sample(seed, 1, point, k);
                    const std::uint32_t s2 = WdmCardModel::Sample(seed, 2, point, k);
                    ASSERT_LE(s1, 4095u);
                    ASSERT_LE(s2, 4095u);
                    sum1 += s1;
                    sum2 += s2;
                }
                std::uint32_t w1, w2;
                WdmCardModel::Point(seed, point, a, w1, w2);
                EXPECT_EQ(sum1, w1);
                EXPECT_EQ(sum2, w2);
            }
        }
    }
}

TEST(WdmCardModel, TheLargestAcquisitionFitsInThirtyTwoBits)
{
    for (std::uint32_t point : {0u, 750u, 2250u, 16299u}) {
        std::uint32_t w1, w2;
        WdmCardModel::Point(3, point, 65535, w1, w2);
        EXPECT_EQ(std::uint64_t{WdmCardModel::Sample(3, 1, point, 0)} * 65535 + 6 * 16383 + 3, w1);
        EXPECT_GE(w2, std::uint64_t{WdmCardModel::Sample(3, 2, point, 0)} * 65535);
    }
}

TEST(WdmCardModel, DataVaryAlongThePointsAndWithTheSeed)
{
    for (int word : {1, 2}) {
        SCOPED_TRACE(word);
        std::set<std::uint32_t> values;
        for (std::uint32_t i = 0; i < 3000; i += 10) values.insert(WdmCardModel::Sample(1, word, i, 0));
        EXPECT_GT(values.size(), 50u);
        int differ = 0;
        for (std::uint32_t i = 0; i < 3000; i += 10)
            differ += WdmCardModel::Sample(1, word, i, 0) != WdmCardModel::Sample(2, word, i, 0);
        EXPECT_GT(differ, 100);
    }
}

bool Send(WdmCardModel& card, std::uint32_t code, std::vector<std::uint8_t> in, std::uint32_t outCapacity,
          std::vector<std::uint8_t>* out = nullptr)
{
    std::uint8_t buffer[16] = {};
    std::uint32_t returned = 0;
    const bool ok = card.Control(code, in.data(), std::uint32_t(in.size()), buffer, outCapacity, returned);
    if (out) out->assign(buffer, buffer + returned);
    return ok;
}

TEST(WdmCardModel, TheCardRunsOneAccumulationMoreThanItsCount)
{
    WdmCardModel card(5);
    card.CompleteAfterPolls(2);
    using namespace AdcControl;
    ASSERT_TRUE(Send(card, SetSamLength, {3, 0, 0, 0}, 0));
    ASSERT_TRUE(Send(card, SetAccCount, {9, 0, 0, 0}, 0));
    ASSERT_TRUE(Send(card, SamStart, {}, 0));
    std::vector<std::uint8_t> state;
    ASSERT_TRUE(Send(card, ReadAccState, {}, 10, &state));
    EXPECT_EQ(10u, state.size());
    EXPECT_EQ(1, state[0] & 1);
    ASSERT_TRUE(Send(card, ReadAccState, {}, 10, &state));
    EXPECT_EQ(0, state[0] & 1);

    std::uint8_t records[24 + 8] = {};
    std::uint32_t got = 0;
    ASSERT_TRUE(card.Read(records, sizeof records, got));
    EXPECT_EQ(24u, got) << "three points, no more";
    std::uint32_t w1, w2;
    WdmCardModel::Point(5, 2, 10, w1, w2);
    EXPECT_EQ(w1, std::uint32_t(records[16] | records[17] << 8 | records[18] << 16 | records[19] << 24));
}

TEST(WdmCardModel, RequestsOutsideTheContractAreRejected)
{
    WdmCardModel card;
    using namespace AdcControl;
    EXPECT_FALSE(Send(card, Code(0x805), {}, 0)) << "unused function";
    EXPECT_FALSE(Send(card, SetSamLength, {1, 0}, 0)) << "input too short";
    EXPECT_FALSE(Send(card, ReadAccState, {}, 9)) << "output too small";
    EXPECT_FALSE(Send(card, SetSamLength, {1, 0, 1, 0}, 0)) << "more points than memory";
    EXPECT_TRUE(Send(card, SetSamLength, {0, 0, 1, 0}, 0));
    EXPECT_TRUE(Send(card, WriteLED, {0x12, 0, 0}, 0)) << "a longer input is taken";

    // The log names every length that is not the contract's.
    std::vector<std::string> described;
    for (const CardRequest& r : card.Log()) described.push_back(WdmCardModel::Describe(r));
    EXPECT_THAT(described, ::testing::ElementsAre("code 0x222014", "sample length (2 bytes in)",
                                                  "poll state (room for 9 bytes)", "sample length 65537",
                                                  "sample length 65536", "write LEDs 0x0012 (3 bytes in)"));
}

TEST(WdmCardModel, RefusalsCountEveryRequestOrNameACode)
{
    WdmCardModel card;
    using namespace AdcControl;
    card.RefuseRequest(2);
    EXPECT_TRUE(Send(card, SamStop, {}, 0));
    EXPECT_FALSE(Send(card, SamStop, {}, 0));
    EXPECT_TRUE(Send(card, SamStop, {}, 0));
    card.RefuseCode(WriteLED);
    EXPECT_FALSE(Send(card, WriteLED, {1, 0}, 0));
    EXPECT_FALSE(Send(card, WriteLED, {1, 0}, 0));
    EXPECT_TRUE(Send(card, WriteKey, {1}, 0));
    EXPECT_EQ("write LEDs 0x0001 (refused)", WdmCardModel::Describe(card.Log()[3]));
}

}  // namespace
}  // namespace adccardtest
