// The simulated card itself: its data are what a looped accumulation would give,
// and its driver keeps to the contract's buffer lengths.

#include <gmock/gmock.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <set>

#include "AdcControlCodes.h"
#include "SimMath.h"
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

// The card's own sine and exponential stand in for the C library's wherever the
// model runs; over the arguments its data need they must be as good as a good C
// library's, an ulp from the truth. The truth is taken in long double: some C
// libraries' double sine is itself a few ulps off there.
TEST(WdmCardModel, ItsMathsAgreesWithTheCLibrary)
{
    // Where long double arithmetic is carried out no wider than double (valgrind
    // emulates the x87 unit so), there is no truth to hold the card's maths to.
    volatile long double one = 1.0L, tiny = std::numeric_limits<long double>::epsilon();
    if (one + tiny == one) GTEST_SKIP() << "long double is no wider than double here";
    auto ulps = [](double a, double b) {
        std::int64_t x, y;
        std::memcpy(&x, &a, sizeof x);
        std::memcpy(&y, &b, sizeof y);
        return x > y ? x - y : y - x;
    };
    struct Case {
        const char* name;
        double (*ours)(double);
        double (*theirs)(double);
        double from, to;
    } const cases[] = {
        {"sine near zero", adccard::Sine, [](double x) { return double(std::sin((long double)x)); }, -1.0,
         1.0},
        {"sine of the wave's arguments", adccard::Sine,
         [](double x) { return double(std::sin((long double)x)); }, 0.0, 2800.0},
        {"sine of negative arguments", adccard::Sine,
         [](double x) { return double(std::sin((long double)x)); }, -3000.0, 0.0},
        {"exponential of the pulses' arguments", adccard::Exponential,
         [](double x) { return double(std::exp((long double)x)); }, -20.0, 0.0},
        {"exponential further out", adccard::Exponential,
         [](double x) { return double(std::exp((long double)x)); }, -700.0, 700.0},
    };
    std::mt19937_64 random(11);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uniform_real_distribution<double> pick(c.from, c.to);
        for (int i = 0; i < 20000; ++i) {
            const double x = pick(random);
            const double expected = c.theirs(x);
            // Towards a zero of the sine some libraries' argument reduction (the
            // x87 instruction's, for large arguments) loses digits of the result:
            // there is no truth to compare with.
            if (std::fabs(expected) < 0.25) continue;
            ASSERT_LE(ulps(c.ours(x), expected), 1) << "at " << x;
        }
    }
    EXPECT_EQ(0.0, adccard::Exponential(-800.0));
    EXPECT_EQ(1.0, adccard::Exponential(0.0));
}

TEST(WdmCardModel, ItsRoundingIsTheCLibrarys)
{
    for (double x :
         {0.0, 0.5, 1.5, 2.5, -0.5, -1.5, -2.5, 0.49999999999999994, 2047.5, 4092.4999, -7.75, 1e15 + 0.5}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(std::llround(x), adccard::RoundHalfAway(x));
        EXPECT_EQ(static_cast<std::int64_t>(std::nearbyint(x)), adccard::RoundHalfEven(x));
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
    // The accumulator holds the facade's longest acquisition, 16300 points.
    EXPECT_FALSE(Send(card, SetSamLength, {0xAD, 0x3F, 0, 0}, 0)) << "more points than memory";
    EXPECT_TRUE(Send(card, SetSamLength, {0xAC, 0x3F, 0, 0}, 0));
    EXPECT_TRUE(Send(card, WriteLED, {0x12, 0, 0}, 0)) << "a longer input is taken";

    // The log names every length that is not the contract's.
    std::vector<std::string> described;
    for (const CardRequest& r : card.Log()) described.push_back(WdmCardModel::Describe(r));
    EXPECT_THAT(described, ::testing::ElementsAre("code 0x222014", "sample length (2 bytes in)",
                                                  "poll state (room for 9 bytes)", "sample length 16301",
                                                  "sample length 16300", "write LEDs 0x0012 (3 bytes in)"));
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

// The log is a fixed part of the card: it keeps the latest requests, and a copy
// taken before more arrived grows with them.
TEST(WdmCardModel, TheLogKeepsTheLatestRequests)
{
    WdmCardModel card;
    using namespace AdcControl;
    constexpr std::uint32_t capacity = adccard::WdmCardCore::kLogCapacity;
    auto count = [](const CardRequest& r) { return std::uint32_t(r.in[0] | r.in[1] << 8 | r.in[2] << 16); };
    for (std::uint32_t i = 0; i < capacity + 10; ++i) {
        ASSERT_TRUE(
            Send(card, SetAccCount, {std::uint8_t(i), std::uint8_t(i >> 8), std::uint8_t(i >> 16), 0}, 0));
        if (i == 5 || i == capacity - 1) {
            ASSERT_EQ(i + 1, card.Log().size());
        }
    }
    const auto& log = card.Log();
    ASSERT_EQ(capacity, log.size());
    EXPECT_EQ(10u, count(log.front()));
    EXPECT_EQ(capacity + 9, count(log.back()));
    for (std::uint32_t i = 1; i < capacity; ++i) ASSERT_EQ(count(log[i - 1]) + 1, count(log[i])) << i;

    card.ClearLog();
    EXPECT_TRUE(card.Log().empty());
    ASSERT_TRUE(Send(card, SamStop, {}, 0));
    ASSERT_EQ(1u, card.Log().size());
    EXPECT_EQ("stop", WdmCardModel::Describe(card.Log()[0]));
}

}  // namespace
}  // namespace adccardtest
