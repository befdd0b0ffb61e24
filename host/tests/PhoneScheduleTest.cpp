#include "PhoneSchedule.h"

#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FdIo.h"
#include "HostTestSupport.h"
#include "PhoneSim.h"
#include "SerialLine.h"

using namespace std::chrono_literals;
using adchost::ParsePhoneSchedule;
using adchost::PhoneSchedule;
using adchost::PhoneSim;

TEST(PhoneSchedule, ReadsBackWhatItWritesAndRefusesWhatIsNoStep)
{
    const std::string text =
        "3 delay=20 late=500 pieces=40 cme=7 silence noecho urc=before,value split=20 ends=lfcr reset\n"
        "12 noecho urc=end\n"
        "13 ends=lf\n"
        "hangup 40\n"
        "opener 5\n"
        "restart 7 KILL\n";
    PhoneSchedule schedule;
    std::string error;
    ASSERT_TRUE(ParsePhoneSchedule("# a comment\n\n" + text, schedule, error)) << error;
    EXPECT_EQ(schedule.Text(), text);
    PhoneSchedule old;
    ASSERT_TRUE(ParsePhoneSchedule("4 unsolicited\n", old, error)) << error;
    EXPECT_EQ(old.Text(), "4 urc=echo\n");

    struct Bad {
        const char* text;
        const char* says;
    } bad[] = {
        {"3 late=soon", "line 1: late needs milliseconds"},
        {"3 cme=70000", "line 1: cme needs a code"},
        {"\n3 loud", "line 2: unknown word 'loud'"},
        {"three silence", "line 1: a step starts with its command number"},
        {"hangup", "line 1: hangup needs a command number"},
        {"3 urc=inside", "line 1: urc needs before, echo, value or end"},
        {"3 urc=", "line 1: urc needs"},
        {"3 ends=crcr", "line 1: ends needs crlf, cr, lf or lfcr"},
        {"opener x", "line 1: opener needs a command number"},
        {"restart 3 HUP", "line 1: restart needs a command number and TERM, INT or KILL"},
        {"restart 3", "line 1: restart needs"},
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
    // Two empty schedules would also be equal, so the drawn one must hold something.
    EXPECT_FALSE(a.empty());
}

namespace {

// The phone's side of a line as a plain program sees it: raw, no host between.
class RawLine {
public:
    explicit RawLine(const std::string& path)
        : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK))
    {
        termios t{};
        if (fd_ >= 0 && ::tcgetattr(fd_, &t) == 0) {
            ::cfmakeraw(&t);
            ::tcsetattr(fd_, TCSANOW, &t);
        }
    }
    ~RawLine()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    int Fd() const { return fd_; }
    struct Heard {
        std::string bytes;
        std::vector<adchost::fdio::Clock::time_point> arrivals;  // of each read
    };
    // Sends `command` and reads until `expected` bytes are in (within a generous
    // limit), then for a little longer, so that a byte too many shows as well.
    Heard Ask(const std::string& command, std::size_t expected)
    {
        Heard heard;
        adchost::fdio::WriteAll(fd_, command + "\r", adchost::fdio::Clock::now() + 1s);
        char chunk[512];
        const auto limit = adchost::fdio::Clock::now() + 20s;
        for (;;) {
            const bool all = heard.bytes.size() >= expected;
            const auto until = all ? adchost::fdio::Clock::now() + 50ms : limit;
            const auto got = adchost::fdio::ReadWithin(fd_, chunk, sizeof chunk, until);
            if (got.io != adchost::fdio::Io::Done) return heard;
            heard.bytes.append(chunk, got.bytes);
            heard.arrivals.push_back(adchost::fdio::Clock::now());
        }
    }

private:
    int fd_;
};

}  // namespace

// Each step changes its own command's answer and no other's: the bytes as the phone
// sends them, the echo on.
TEST(PhoneSchedule, EachStepSendsItsCommandsAnswerAsItSays)
{
    const std::string tbat = "at@utasensor:srv_read(TBAT, TRUE)";
    const std::string ok = "\r\nOK\r\n";
    auto urc = [](std::size_t n) { return std::string("\r\n") + adchost::UnsolicitedLineFor(n) + "\r\n"; };
    struct Case {
        const char* step;  // for command n, the case's place in the table
        std::string command;
        std::string bytes;
        int pieces;  // at least this many reads, the pauses between them
    } cases[] = {
        {"", "AT", "AT\r" + ok, 1},
        {"cme=7", "AT", "AT\r\r\n+CME ERROR: 7\r\n", 1},
        {"urc=before", "AT", urc(2) + "AT\r" + ok, 1},
        {"urc=echo", "AT", "AT\r" + urc(3) + ok, 1},
        {"urc=value", tbat, tbat + "\r\r\nsrv_read: 25\r\n" + urc(4) + "\r\nOK\r\n", 1},
        {"urc=value", "AT", "AT\r" + urc(5) + ok, 1},
        {"urc=end", tbat, tbat + "\r\r\nsrv_read: 25\r\n\r\nOK\r\n" + urc(6), 1},
        {"ends=lf", tbat, tbat + "\r\nsrv_read: 25\n\nOK\n", 1},
        {"ends=cr", "AT", "AT\r\rOK\r", 1},
        {"ends=lfcr urc=echo", "AT",
         "AT\r\n\r" + std::string(adchost::UnsolicitedLineFor(9)) + "\n\r\n\rOK\n\r", 1},
        {"split=60", "AT", "AT\r" + ok, 3},
        {"pieces=80", tbat, tbat + "\r\r\nsrv_read: 25\r\n\r\nOK\r\n", 2},
        {"silence", "AT", "", 0},
        {"reset", "AT", ok, 1},
        {"", "AT", ok, 1},  // no echo since the reset
        {"", "ATE1", ok, 1},
        {"", "AT", "AT\r" + ok, 1},
    };
    std::string text;
    for (std::size_t n = 0; n < std::size(cases); ++n) text += std::to_string(n) + " " + cases[n].step + "\n";
    text += "hangup " + std::to_string(std::size(cases)) + "\n";
    PhoneSchedule schedule;
    std::string error;
    ASSERT_TRUE(ParsePhoneSchedule(text, schedule, error)) << error;

    PhoneSim sim;
    ASSERT_TRUE(adchosttest::Started(sim));
    sim.Configure([](adchost::PhoneModel& m) { m.SetEcho(true); });
    sim.SetSchedule(schedule);
    RawLine line(sim.DevicePath());
    ASSERT_GE(line.Fd(), 0);
    for (std::size_t n = 0; n < std::size(cases); ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE("command " + std::to_string(n) + ": " + c.step);
        const RawLine::Heard heard = line.Ask(c.command, c.bytes.size());
        EXPECT_EQ(heard.bytes, c.bytes);
        EXPECT_GE(static_cast<int>(heard.arrivals.size()), c.pieces);
        if (c.pieces > 1) {
            // Apart by the step's pause, not as the system happened to deliver them.
            EXPECT_GE(heard.arrivals.back() - heard.arrivals.front(), 50ms * (c.pieces - 1));
        }
    }
    // The next command is where the phone hangs up: the line is gone.
    const RawLine::Heard last = line.Ask("AT", 0);
    EXPECT_EQ(last.bytes, "");
    EXPECT_FALSE(sim.Running());
}

// A second program that opens the line while a host holds it is refused and
// names the holder; on a line nobody took, it gets in and talks.
TEST(PhoneSchedule, ASecondOpenerIsRefusedWhileAHostHoldsTheLine)
{
    for (bool taken : {true, false}) {
        SCOPED_TRACE(taken ? "a host holds the line" : "nobody took the line");
        PhoneSim sim;
        ASSERT_TRUE(adchosttest::Started(sim));
        PhoneSchedule schedule;
        schedule.openerAt = 0;
        sim.SetSchedule(schedule);
        adchost::SerialLine host;
        RawLine untaken(sim.DevicePath());
        if (taken) {
            ASSERT_TRUE(host.Open(sim.DevicePath())) << host.Error();
        }
        if (taken)
            host.Exchange("AT");
        else
            untaken.Ask("AT", 0);  // the opener takes what it can of the answer
        sim.Stop();                // the opener has done what it does
        const auto events = sim.LineEvents();
        ASSERT_EQ(events.size(), 1u);
        if (taken) {
            EXPECT_EQ(events[0].kind, PhoneSim::LineEvent::Kind::OpenerRefused);
            EXPECT_NE(events[0].text.find("in use by"), std::string::npos) << events[0].text;
            EXPECT_NE(events[0].text.find("pid " + std::to_string(getpid())), std::string::npos)
                << events[0].text;
        } else {
            EXPECT_EQ(events[0].kind, PhoneSim::LineEvent::Kind::OpenerGotIt);
        }
    }
}
