#include "PhoneSchedule.h"

#include <gtest/gtest.h>

#include <string>

#include "HostTestSupport.h"
#include "PhoneSim.h"
#include "SerialLine.h"

using namespace std::chrono_literals;
using adchost::AtStatus;
using adchost::ParsePhoneSchedule;
using adchost::PhoneSchedule;

TEST(PhoneSchedule, ReadsBackWhatItWritesAndRefusesWhatIsNoStep)
{
    const std::string text =
        "3 delay=20 late=500 pieces=40 cme=7 silence noecho unsolicited\n"
        "12 noecho\n"
        "hangup 40\n";
    PhoneSchedule schedule;
    std::string error;
    ASSERT_TRUE(ParsePhoneSchedule("# a comment\n\n" + text, schedule, error)) << error;
    EXPECT_EQ(schedule.Text(), text);

    struct Bad {
        const char* text;
        const char* says;
    } bad[] = {
        {"3 late=soon", "line 1: late needs milliseconds"},
        {"3 cme=70000", "line 1: cme needs a code"},
        {"\n3 loud", "line 2: unknown word 'loud'"},
        {"three silence", "line 1: a step starts with its command number"},
        {"hangup", "line 1: hangup needs a command number"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.text);
        PhoneSchedule refused;
        EXPECT_FALSE(ParsePhoneSchedule(b.text, refused, error));
        EXPECT_NE(error.find(b.says), std::string::npos) << error;
    }
}

TEST(PhoneSchedule, TheSameSeedDrawsTheSameSchedule)
{
    const auto a = adchost::RandomPhoneSchedule(42, 200, 1000ms).Text();
    EXPECT_EQ(a, adchost::RandomPhoneSchedule(42, 200, 1000ms).Text());
    EXPECT_NE(a, adchost::RandomPhoneSchedule(43, 200, 1000ms).Text());
    EXPECT_FALSE(a.empty());
}

// Each step changes its own command's answer and no other's.
TEST(PhoneSchedule, EachStepAppliesToItsCommandAlone)
{
    adchost::PhoneSim sim;
    ASSERT_TRUE(adchosttest::Started(sim));
    PhoneSchedule schedule;
    std::string error;
    ASSERT_TRUE(
        ParsePhoneSchedule("1 cme=7\n2 unsolicited\n3 pieces=30\n5 silence\nhangup 7\n", schedule, error));
    sim.Configure([](adchost::PhoneModel& m) { m.SetEcho(true); });
    sim.SetSchedule(schedule);
    adchost::SerialLine line;
    ASSERT_TRUE(line.Open(sim.DevicePath())) << line.Error();
    line.SetTimeout(300ms);
    const std::string ok = "\r\nOK\r\n";
    struct Expected {
        AtStatus status;
        std::string answer;
    } expected[] = {
        {AtStatus::Completed, "AT\r" + ok},     {AtStatus::Completed, "AT\r\r\n+CME ERROR: 7\r\n"},
        {AtStatus::Completed, "AT\r\r\n" + ok},                           // the unasked line taken out
        {AtStatus::Completed, "AT\r" + ok},                               // in two pieces, whole all the same
        {AtStatus::Completed, "AT\r" + ok},     {AtStatus::Timeout, ""},  // silent: not even an echo
    };
    for (std::size_t n = 0; n < std::size(expected); ++n) {
        SCOPED_TRACE("command " + std::to_string(n));
        adchost::AtExchange x = line.Exchange("AT");
        EXPECT_EQ(x.status, expected[n].status) << x.error;
        if (x.status == AtStatus::Completed) {
            // The line drops the echo it did not ask for; the answer is the rest.
            EXPECT_EQ("AT\r" + x.answer, expected[n].answer);
        }
    }
    // Command 6 is the line's check behind the silence, 7 the next one, where the
    // phone hangs up.
    EXPECT_EQ(line.Exchange("AT").status, AtStatus::Hangup);
    EXPECT_EQ(sim.Commands().size(), 8u);
}
