// The world side's commands as every host of the card reads them: a write is
// carried out whole or not at all, what is shown back of it is safe to print, and
// a temperature no sensor can present is refused.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "AdcControlCodes.h"
#include "CardClock.h"
#include "StringSink.h"
#include "WdmCardCore.h"
#include "WdmCardWorld.h"

namespace adccardtest {
namespace {

using adccard::WdmCardCore;
using adccard::WdmCardWorld;

// Time stands still until a test assigns to now, so a duration can run out without waiting and its
// end can be predicted to the microsecond.
class ManualClock final : public adccard::CardClock {
public:
    std::uint64_t NowUs() override { return now; }
    // Starts away from zero because the status shows "0" for ended-at-us before any acquisition; a
    // real end time can then not be mistaken for none.
    std::uint64_t now = 1'000'000;
};

// Joins one card, the world that commands it and a manual clock. Tests write through Do(), then
// look at reply, at the status text or at the card directly.
class WdmCardWorldTest : public ::testing::Test {
protected:
    // Without a clock the card refuses a duration, as WdmCardWorldWithoutAClock checks, so it is
    // attached before any command is sent.
    WdmCardWorldTest() { card.SetClock(&clock); }

    // Sends one write, which may hold several lines, and returns whether it was accepted. The
    // reply is cleared first, so it holds the answer to this write alone.
    bool Do(const std::string& commands)
    {
        reply.clear();
        adccard::StringSink sink(reply);
        return world.Command(commands.data(), commands.size(), sink);
    }

    std::string Status() const
    {
        std::string s;
        adccard::StringSink sink(s);
        world.Status(sink);
        return s;
    }

    // The value of one line of the status ("sensor" -> "pt100").
    std::string StatusValue(const std::string& name) const
    {
        // The newline put in front lets the first line be found like the others. Searching for
        // newline, name and space together keeps "open" from matching the line "opens 1".
        const std::string s = "\n" + Status();
        const auto at = s.find("\n" + name + " ");
        if (at == std::string::npos) return "(none)";
        // Skips the newline, the name and the space: for "sensor" the value starts 6 + 2 = 8
        // characters after the match. If no newline follows the value, the count passed to substr
        // is huge and is clipped at the end of the text.
        const auto from = at + name.size() + 2;
        return s.substr(from, s.find('\n', from) - from);
    }

    // Declared ahead of the card that points to it, so it is destroyed after the card.
    ManualClock clock;
    WdmCardCore card{7};
    WdmCardWorld world{card};
    std::string reply;
};

// Most cases put valid lines next to a bad one, so a command carried out too early would show as a
// changed status. The status to compare with is taken once, so a change left by one case also
// fails those after it.
TEST_F(WdmCardWorldTest, AWriteTakesEffectWholeOrNotAtAll)
{
    const std::string before = Status();
    struct Case {
        const char* name;
        const char* write;
        const char* error;
    } const cases[] = {
        {"bad last line", "key 5\nsensor tsic\ntemperature 30\nrefuse 2\nbogus",
         "error: unknown command: bogus\n"},
        {"bad middle line", "absent\nkey 300\nhold", "error: expected a byte: key 300\n"},
        {"output before the bad line", "status\nlog\nkey 1 2", "error: expected a byte: key 1 2\n"},
        {"out-of-range temperature", "pwrmon 3\ntemperature 2000",
         "error: no sensor presents that temperature (-50 to 1950 degrees Celsius): temperature 2000\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Do(c.write));
        EXPECT_EQ(c.error, reply) << "nothing but the reason is answered";
        EXPECT_EQ(before, Status());
        EXPECT_TRUE(world.Present());
    }

    // Six lines but four answers: the blank line and the one starting with # get no "ok".
    ASSERT_TRUE(Do("key 5\n\n# the sensor\nsensor tsic\ntemperature 30\nabsent\n")) << reply;
    EXPECT_EQ("ok\nok\nok\nok\n", reply);
    EXPECT_EQ(5, card.Key());
    EXPECT_FALSE(world.Present());
    // A second card given the same sensor and temperature supplies the raw word, so the test holds
    // no encoded value of its own.
    WdmCardCore expected;
    expected.SetSensor(TemperatureSensor::Tsic506);
    expected.SetTemperature(30);
    EXPECT_EQ(expected.RawTemperature(), card.RawTemperature());
}

// The cut counts bytes of the line, not characters shown: "bogus " and 74 letters make 80. Ninety
// control bytes are likewise cut to 80, though these take 320 characters once escaped.
TEST_F(WdmCardWorldTest, WhatIsShownOfALineIsEscapedAndCut)
{
    struct Case {
        const char* name;
        std::string line;
        std::string shown;
    } const cases[] = {
        {"terminal escape", "bogus\x1b[2J", "bogus\\x1b[2J"},
        {"control bytes in an argument", std::string("key \x01\x7f", 6), "key \\x01\\x7f"},
        {"a zero byte", std::string("key 1\0 2", 8), "key 1\\x00 2"},
        {"tab and carriage return inside", "key 1\t\r2", "key 1\\t\\r2"},
        {"bytes above ASCII", "temperature 2\xc2\xb0", "temperature 2\\xc2\\xb0"},
        {"the backslash itself", "bogus\\x41", "bogus\\x5cx41"},
        {"a long line", "bogus " + std::string(200, 'a'), "bogus " + std::string(74, 'a') + "..."},
        {"long, escaped to the end", std::string(90, '\x07'),
         [] {
             std::string s;
             for (int i = 0; i < 80; ++i) s += "\\x07";
             return s + "...";
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Do(c.line));
        // The reply reads "error: reason: line", so the line shown starts after the second ": ".
        // In "error: unknown command: bogus" that is found at 22 and the line starts at 24. With
        // no ": " at all, npos + 1 wraps to 0, the second search fails too and the assertion stops
        // the test.
        const auto colon = reply.find(": ", reply.find(": ") + 1);
        ASSERT_NE(std::string::npos, colon) << reply;
        EXPECT_EQ(c.shown + "\n", reply.substr(colon + 2));
        // Leaves out the final newline, the one control character a reply may hold. Where char is
        // signed, bytes above 0x7F are negative and fail the lower bound; where it is unsigned,
        // they fail the upper one.
        for (const char ch : reply.substr(0, reply.size() - 1))
            ASSERT_TRUE(ch >= 0x20 && ch < 0x7F)
                << "byte " << int(static_cast<unsigned char>(ch)) << " shown";
    }
}

TEST_F(WdmCardWorldTest, TemperaturesAreThoseSomeSensorPresents)
{
    struct Case {
        const char* text;
        bool taken;
    } const cases[] = {
        {"-50", true},      {"1950", true},   {"25", true},        {"-16.757975", true},
        {"252.5", true},    {"550.3", true},  {"-50.0001", false}, {"1950.0001", false},
        {"-273.15", false}, {"1e300", false}, {"-1e300", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.taken, Do(std::string("temperature ") + c.text)) << reply;
        if (!c.taken) {
            // Only the start is compared, because the reply goes on to name the range and quote
            // the line.
            EXPECT_EQ(0u, reply.find("error: no sensor presents that temperature")) << reply;
        }
    }
    // The range named is the sensors' own: the analog chip's lowest and highest
    // reading, as the facade converts them.
    EXPECT_EQ(-50.0, WdmCardCore::LowestTemperature());
    EXPECT_EQ(1950.0, WdmCardCore::HighestTemperature());
}

// Degrees are read as the C library reads a decimal number; other forms are no
// temperature. Each accepted one sets exactly the value it writes.
TEST_F(WdmCardWorldTest, DegreesAreDecimalNumbers)
{
    struct Case {
        const char* text;
        double value;  // NaN: refused
    } const cases[] = {
        {"31.5", 31.5},
        {"3.15e1", 31.5},
        {"315E-1", 31.5},
        {"0.315e+2", 31.5},
        {".5", 0.5},
        {"5.", 5.0},
        {"-0", 0.0},
        {"-12.25", -12.25},
        {"24.999999999999996", 24.999999999999996},
        {"1.0000000000000000000000001", 1.0},
        {"0.000000000000000000000000000000000001", 1e-36},
        {"123456789012345678901234e-22", 12.3456789012345678901234},
        {"+5", NAN},
        {"1e400", NAN},
        {"1e-400", NAN},
        {"0x10", NAN},
        {"1e", NAN},
        {"1e+", NAN},
        {".", NAN},
        {"-", NAN},
        {"1.2.3", NAN},
        {"1,5", NAN},
        {"nan", NAN},
        {"inf", NAN},
        {"-infinity", NAN},
        {"5C", NAN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const bool taken = Do(std::string("temperature ") + c.text);
        EXPECT_EQ(!std::isnan(c.value), taken) << reply;
        // EXPECT_EQ does not end the test, so a number wrongly taken or refused must be skipped
        // here: there is no value to compare it with.
        if (!taken || std::isnan(c.value)) continue;
        // Every sensor's reading moves with the temperature; the analog chip's in
        // the finest steps.
        WdmCardCore expected;
        // The expected card is fitted with the sensor before the temperature, the tested one after
        // it. Equal raw words therefore also show that changing the sensor presents the same
        // temperature anew.
        expected.SetSensor(TemperatureSensor::AnalogChip);
        expected.SetTemperature(c.value);
        ASSERT_TRUE(Do("sensor analog"));
        EXPECT_EQ(expected.RawTemperature(), card.RawTemperature());
        // Puts back the sensor the card started with, so each number is read under the same
        // conditions.
        ASSERT_TRUE(Do("sensor pt100"));
    }
}

// One driver serves test after test: a reset gives each the card as it was at the
// start, but keeps count of what is open.
TEST_F(WdmCardWorldTest, AResetGivesTheCardAsItStarted)
{
    const std::string fresh = Status();
    // Two opened and one closed leave one open. After the reset both counters must show 1: the
    // total of opens restarts from what is still open.
    world.Opened();
    world.Opened();
    world.Closed();
    ASSERT_TRUE(
        Do("key 5\nsensor tsic\ntemperature 30\nrefuse-code 0x222004\nabsent\nstall\ncomplete-after "
           "0\nduration 9"));
    std::uint32_t returned = 0;
    const std::uint8_t length[4] = {16, 0, 0, 0};
    ASSERT_TRUE(card.Control(AdcControl::SetSamLength, length, 4, nullptr, 0, returned));
    // The length request just before succeeds, so the refusal applies to this code alone. The same
    // request must succeed after the reset.
    EXPECT_FALSE(card.Control(AdcControl::SamStart, nullptr, 0, nullptr, 0, returned));
    ASSERT_TRUE(world.TakeStall());

    ASSERT_TRUE(Do("reset"));
    EXPECT_TRUE(world.Present());
    EXPECT_FALSE(world.TakeStall());
    EXPECT_EQ(0u, card.LogLength());
    // Succeeding shows that the refused code is forgotten. The acquisition it starts is not yet
    // counted as done, and it is why "running 1" is expected below.
    EXPECT_TRUE(card.Control(AdcControl::SamStart, nullptr, 0, nullptr, 0, returned));
    EXPECT_EQ(0u, card.Acquisitions());
    // Drops the start request just made, so that the log is empty again as in the fresh status.
    card.ClearLog();
    std::string expected = fresh;
    // The lengths 9 and 14 cover exactly the text searched for, the newline included. Should the
    // status lose one of these lines, find gives npos and replace throws, which fails the test.
    expected.replace(expected.find("running 0"), 9, "running 1");
    expected.replace(expected.find("opens 0\nopen 0"), 14, "opens 1\nopen 1");
    EXPECT_EQ(expected, Status());
    EXPECT_EQ(7u, card.Seed());
}

// Each code is written twice, so 64 lines fill the 32 places only if a repeated code takes none.
TEST_F(WdmCardWorldTest, AtMostSoManyCodesAreRefused)
{
    std::string write;
    for (unsigned i = 0; i < WdmCardCore::kRefusedCodes; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "refuse-code 0x%x\nrefuse-code 0x%x\n", 0x300000 + i, 0x300000 + i);
        write += line;
    }
    // The 33rd different code fails the whole write, so none of the 32 before it is kept either.
    EXPECT_FALSE(Do(write + "refuse-code 0x222004"));
    EXPECT_EQ("error: no more codes can be refused (32 at most): refuse-code 0x222004\n", reply);
    EXPECT_EQ(0u, card.RefusedCodes());
    ASSERT_TRUE(Do(write)) << reply;
    EXPECT_EQ(unsigned{WdmCardCore::kRefusedCodes}, card.RefusedCodes());
    EXPECT_TRUE(Do("refuse-code 0x300000")) << "one refused already is no new one";
    EXPECT_FALSE(Do("refuse-code 0x222004"));
}

// What the status says of the sensor and the temperature is what was set; a raw
// word set stands for no temperature at all.
TEST_F(WdmCardWorldTest, TheStatusShowsTheSensorFittedAndTheTemperatureSet)
{
    EXPECT_EQ("pt100", StatusValue("sensor"));
    EXPECT_EQ("25", StatusValue("temperature"));
    struct Case {
        const char* write;
        const char* sensor;
        const char* temperature;
    } const cases[] = {
        {"sensor tsic\ntemperature 31.5", "tsic", "31.5"},
        {"sensor analog\ntemperature -16.757975", "analog", "-16.757975"},
        {"temperature 25.07", "analog", "25.07"},
        {"temperature 1950", "analog", "1950"},
        {"temperature -0.0000001", "analog", "0"},
        {"raw-temperature 0x4000", "analog", "raw"},
        {"sensor pt100", "pt100", "raw"},
        {"temperature 40", "pt100", "40"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.write);
        ASSERT_TRUE(Do(c.write)) << reply;
        EXPECT_EQ(c.sensor, StatusValue("sensor"));
        EXPECT_EQ(c.temperature, StatusValue("temperature"));
    }
}

TEST_F(WdmCardWorldTest, ADurationIsSetInMicrosecondsAndShownWithTheEnd)
{
    EXPECT_EQ("0", StatusValue("duration"));
    EXPECT_EQ("0", StatusValue("ended-at-us"));
    // 4294967296 is 2 to the 32nd, one more than 32 bits hold.
    for (const char* bad :
         {"duration", "duration -5", "duration 1.5", "duration 4294967296", "duration 5 6"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(Do(bad));
        EXPECT_EQ(0u, reply.find("error: expected microseconds")) << reply;
    }
    ASSERT_TRUE(Do("duration 0x1000")) << reply;
    EXPECT_EQ("4096", StatusValue("duration"));
    std::uint32_t returned = 0;
    ASSERT_TRUE(card.Control(AdcControl::SamStart, nullptr, 0, nullptr, 0, returned));
    // The clock passes the end by 904 microseconds. The end shown must still be start plus
    // duration, 1004096, and not the 1005000 at which it is read.
    clock.now += 5000;
    EXPECT_EQ("0", StatusValue("running"));
    EXPECT_EQ(std::to_string(1'000'000 + 4096), StatusValue("ended-at-us"));
    ASSERT_TRUE(Do("duration 0"));
    EXPECT_EQ("0", StatusValue("duration"));
}

// Uses no fixture, because WdmCardWorldTest always attaches a clock.
TEST(WdmCardWorldWithoutAClock, ADurationIsRefused)
{
    WdmCardCore card;
    WdmCardWorld world{card};
    std::string reply;
    adccard::StringSink sink(reply);
    EXPECT_FALSE(world.Command("duration 100", 12, sink));
    EXPECT_EQ("error: this card keeps no time: duration 100\n", reply);
}

// Ties go to the even digit: 0.5 gives 0, 1.5 gives 2, and 12.0625 to three places gives 12.062. A
// negative number that rounds to zero loses its sign, and NaN or a number too large to write
// becomes "?".
TEST(TextSink, FixedPointNumbersKeepOnlyTheDigitsThatCount)
{
    struct Case {
        double value;
        unsigned decimals;
        const char* text;
    } const cases[] = {
        {25, 6, "25"},       {31.5, 6, "31.5"},    {-16.757975, 6, "-16.757975"}, {0.000001, 6, "0.000001"},
        {0.0000004, 6, "0"}, {-0.0000004, 6, "0"}, {1950.0000005, 6, "1950"},     {0.5, 0, "0"},
        {1.5, 0, "2"},       {-2.5, 0, "-2"},      {12.0625, 3, "12.062"},        {1e300, 6, "?"},
        {-1e300, 6, "?"},    {NAN, 6, "?"},        {4.0e12, 6, "4000000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.value << " to " << c.decimals);
        std::string text;
        adccard::StringSink sink(text);
        sink.Fixed(c.value, c.decimals);
        EXPECT_EQ(c.text, text);
    }
}

}  // namespace
}  // namespace adccardtest
