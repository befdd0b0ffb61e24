#include "SerialLine.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <functional>
#include <string>
#include <thread>

#include "DefaultPhone.h"
#include "HostTestSupport.h"
#include "PhoneSim.h"

using namespace std::chrono_literals;
using adchost::AtExchange;
using adchost::AtStatus;
using adchost::EchoCommand;
using adchost::FaultKind;
using adchost::PhoneModel;
using adchost::PhoneSim;
using adchost::SerialLine;

namespace {

class SerialLineOverPty : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(adchosttest::Connected(sim, line));
        line.SetTimeout(2000ms);
    }

    void Fault(const std::string& match, FaultKind kind, int code = 0)
    {
        adchosttest::AddFault(sim, match, kind, code);
    }

    PhoneSim sim;
    SerialLine line;
};

}  // namespace

TEST_F(SerialLineOverPty, SendsTheCommandWithACarriageReturnAndReadsTheWholeAnswer)
{
    auto x = line.Exchange("at@meas:get_adc_log_ch(TBAT, FALSE,40000)");
    EXPECT_EQ(x.status, AtStatus::Completed) << x.error;
    EXPECT_EQ(x.answer, "\r\nresult: 400000\r\n\r\nOK\r\n");
    EXPECT_TRUE(x.error.empty());
    ASSERT_TRUE(sim.WaitForCommands(1, 1s));
    EXPECT_EQ(sim.Commands().at(0), "at@meas:get_adc_log_ch(TBAT, FALSE,40000)");
}

TEST_F(SerialLineOverPty, ErrorAnswersAreCompletedExchanges)
{
    Fault("TRF", FaultKind::CmeError, 100);
    sim.Configure([](PhoneModel& m) {
        m.SetServiceAnswer(adchost::ServiceOp::SrvOpen, "TBAT", adchost::ServiceAnswer::Error);
    });
    struct Case {
        const char* command;
        const char* answer;
    } cases[] = {
        {"at@utasensor:srv_open(TRF)", "\r\n+CME ERROR: 100\r\n"},
        {"at@utasensor:srv_open(TBAT)", "\r\nERROR\r\n"},
        {"no such command", "\r\nERROR\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        auto x = line.Exchange(c.command);
        EXPECT_EQ(x.status, AtStatus::Completed) << x.error;
        EXPECT_EQ(x.answer, c.answer);
    }
}

TEST_F(SerialLineOverPty, SilenceEndsInATimeoutNamingTheCommand)
{
    Fault("IDBAT", FaultKind::Silence);
    line.SetTimeout(150ms);
    auto start = std::chrono::steady_clock::now();
    auto x = line.Exchange("at@utasensor:srv_open(IDBAT)");
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(x.status, AtStatus::Timeout);
    EXPECT_NE(x.error.find("timeout"), std::string::npos) << x.error;
    EXPECT_NE(x.error.find("at@utasensor:srv_open(IDBAT)"), std::string::npos) << x.error;
    EXPECT_GE(took, 150ms);
    // The line still works afterwards, once the settling time has shown that the
    // answer is not coming.
    EXPECT_EQ(line.Exchange("AT").status, AtStatus::Completed);
}

TEST_F(SerialLineOverPty, ALateAnswerIsNeverTakenForTheNextCommand)
{
    sim.SetAnswerDelay(300ms);
    line.SetTimeout(100ms);
    EXPECT_EQ(line.Exchange("at@meas:get_adc_log_ch(VCHR, FALSE, 0) ").status, AtStatus::Timeout);
    ASSERT_TRUE(sim.WaitForAnswers(1, 10s));  // the late answer now waits in the line's input
    sim.SetAnswerDelay(0ms);
    line.SetTimeout(2000ms);
    auto x = line.Exchange("at@meas:get_adc_log_ch(IDACC, FALSE, 0)");
    EXPECT_EQ(x.status, AtStatus::Completed) << x.error;
    EXPECT_EQ(x.answer, "\r\nresult: 1250000\r\n\r\nOK\r\n");
}

TEST_F(SerialLineOverPty, AHangupDuringTheExchangeIsReported)
{
    Fault("close(TBBIC)", FaultKind::Hangup);
    auto x = line.Exchange("at@utasensor:close(TBBIC)");
    EXPECT_EQ(x.status, AtStatus::Hangup);
    EXPECT_NE(x.error.find("hung up"), std::string::npos) << x.error;
    // Every later exchange fails at once, without waiting for its timeout.
    line.SetTimeout(5000ms);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(line.Exchange("AT").status, AtStatus::Hangup);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2000ms);
}

TEST_F(SerialLineOverPty, AnAnswerLongerThanAnyBufferStillCompletes)
{
    Fault("VCHRUSB", FaultKind::LongAnswer, 5000);
    auto x = line.Exchange("at@meas:get_adc_log_ch(VCHRUSB, FALSE, 0) ");
    EXPECT_EQ(x.status, AtStatus::Completed) << x.error;
    EXPECT_EQ(x.answer.size(), 5000u + std::string("\r\nresult: 5010000\r\n\r\nOK\r\n").size());
    EXPECT_TRUE(x.answer.ends_with("\r\nOK\r\n"));
}

namespace {

const char* const kIdacc = "at@meas:get_adc_log_ch(IDACC, FALSE, 0)";
const char* const kTbat = "at@utasensor:srv_read(TBAT, TRUE)";
const std::string kIdaccAnswer = "\r\nresult: 1250000\r\n\r\nOK\r\n";
const std::string kTbatAnswer = "\r\nsrv_read: 25\r\n\r\nOK\r\n";

}  // namespace

// IDACC answered late, then TBAT asked until it is answered: with echo or without,
// no exchange ever completes with another command's answer.
TEST_F(SerialLineOverPty, ALateAnswerIsDroppedNeverAttributedWithOrWithoutEcho)
{
    constexpr auto kLimit = 400ms;
    struct Case {
        const char* name;
        FaultKind kind;
        int lateMs;
        bool firstCompletes;    // IDACC's answer comes within its limit
        bool nextAtOnceNoEcho;  // without echo the settling drops it: TBAT's first try is answered
    } cases[] = {
        {"late by less than the limit", FaultKind::Late, 150, true, true},
        {"late by about the limit", FaultKind::Late, 500, false, true},
        {"in pieces across the limit", FaultKind::Pieces, 500, false, true},
        {"late far beyond the limit and the settling", FaultKind::Late, 2000, false, false},
    };
    for (bool echo : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (echo ? ", echo on" : ", echo off"));
            sim.Configure([&](PhoneModel& m) {
                m = PhoneModel();
                m.AddFault({"IDACC", c.kind, c.lateMs});
            });
            ASSERT_TRUE(line.Open(sim.DevicePath())) << line.Error();
            line.SetTimeout(kLimit);
            if (echo) {
                ASSERT_TRUE(line.TurnEchoOn());
            }

            AtExchange first = line.Exchange(kIdacc);
            EXPECT_EQ(first.status == AtStatus::Completed, c.firstCompletes) << first.error;
            if (first.status == AtStatus::Completed) {
                EXPECT_EQ(first.answer, kIdaccAnswer);
            }

            bool answered = false;
            for (int attempt = 0; attempt < 40 && !answered; ++attempt) {
                SCOPED_TRACE("attempt " + std::to_string(attempt + 1));
                AtExchange x = line.Exchange(kTbat);
                if (x.status == AtStatus::Completed) {
                    EXPECT_EQ(x.answer, kTbatAnswer);
                    answered = true;
                } else {
                    EXPECT_TRUE(x.status == AtStatus::NotAnswering || x.status == AtStatus::Timeout)
                        << x.error;
                    EXPECT_EQ(x.answer.find("1250000"), std::string::npos) << x.answer;
                    if (!echo && c.nextAtOnceNoEcho)
                        ADD_FAILURE() << "not dropped while settling: " << x.error;
                    std::this_thread::sleep_for(200ms);
                }
            }
            EXPECT_TRUE(answered);
            line.Close();
            // Whatever the phone still owes goes before the next case's line opens.
            ASSERT_TRUE(sim.WaitForAnswers(sim.Commands().size(), 10s));
            sim.ClearCommands();
        }
    }
}

// A phone that never answers costs the exchange it left unanswered and one settling
// time for the check after it; every later command fails at once without being sent.
TEST_F(SerialLineOverPty, ADeadPhoneIsCheckedOnceAndCommandsFailUnsent)
{
    for (bool echo : {false, true}) {
        SCOPED_TRACE(echo ? "echo on" : "echo off");
        sim.Configure([&](PhoneModel& m) {
            m = PhoneModel();
            m.SetEchoCommand(echo ? EchoCommand::Obey : EchoCommand::Refuse);
        });
        ASSERT_TRUE(line.Open(sim.DevicePath())) << line.Error();
        line.SetTimeout(300ms);
        ASSERT_EQ(line.TurnEchoOn(), echo);
        sim.ClearCommands();
        Fault("", FaultKind::Silence);

        EXPECT_EQ(line.Exchange(kIdacc).status, AtStatus::Timeout);
        for (const char* command : {kTbat, "at@utasensor:close(TBBIC)", kIdacc}) {
            AtExchange x = line.Exchange(command);
            EXPECT_EQ(x.status, AtStatus::NotAnswering);
            EXPECT_NE(x.error.find("not answering"), std::string::npos) << x.error;
            EXPECT_NE(x.error.find(command), std::string::npos) << x.error;
            EXPECT_EQ(x.systemError, ETIMEDOUT);
        }
        // One check, not one per command.
        EXPECT_EQ(sim.Commands(), (std::vector<std::string>{kIdacc, "AT"}));

        // The phone comes back: once a check is answered, commands are served again.
        sim.Configure([](PhoneModel& m) { m.ClearFaults(); });
        bool back = false;
        for (int attempt = 0; attempt < 40 && !back; ++attempt) {
            AtExchange x = line.Exchange(kTbat);
            if (x.status == AtStatus::Completed) {
                EXPECT_EQ(x.answer, kTbatAnswer);
                back = true;
            } else {
                EXPECT_EQ(x.status, AtStatus::NotAnswering) << x.error;
                std::this_thread::sleep_for(50ms);
            }
        }
        EXPECT_TRUE(back);
        EXPECT_EQ(line.Exchange(kIdacc).answer, kIdaccAnswer);
        line.Close();
    }
}

// The check after a timeout is an exchange too, and a phone slower than the check's
// own patience answers it late: neither the late answer nor the check's may shift an
// answer onto a later command, and a phone that answers within the limit again is
// served again at once, losing only the command it answered late.
TEST_F(SerialLineOverPty, LateAnswersAndLateChecksNeverShiftAnswers)
{
    struct Case {
        const char* name;
        int delayMs;  // every answer
        int lateMs;   // TBAT's answer, on top
        int limitMs;
        EchoCommand echo;
    } cases[] = {
        {"a check slower than a tenth of the limit, no echo", 75, 600, 500, EchoCommand::Refuse},
        {"a check slower than a tenth of the limit, echo", 75, 600, 500, EchoCommand::Obey},
        {"a slow phone late once, echo", 60, 550, 500, EchoCommand::Obey},
        {"a slow phone late once, no echo", 60, 550, 500, EchoCommand::Refuse},
        {"late by more than the settling time, no echo", 50, 1500, 300, EchoCommand::Refuse},
    };
    const std::vector<std::pair<const char*, std::string>> after = {
        {"at@meas:get_adc_log_ch(IDPCB, FALSE, 40000)", "\r\nresult: 600000\r\n\r\nOK\r\n"},
        {kIdacc, kIdaccAnswer},
        {"at@utasensor:srv_read(TBBIC, TRUE)", "\r\nsrv_read: 42\r\n\r\nOK\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.Configure([&](PhoneModel& m) {
            m = PhoneModel();
            m.SetEchoCommand(c.echo);
            m.AddFault({"srv_read(TBAT", FaultKind::Late, c.lateMs});
        });
        sim.SetAnswerDelay(std::chrono::milliseconds(c.delayMs));
        ASSERT_TRUE(line.Open(sim.DevicePath())) << line.Error();
        line.SetTimeout(std::chrono::milliseconds(c.limitMs));
        line.TurnEchoOn();

        EXPECT_EQ(line.Exchange(kTbat).status, AtStatus::Timeout);
        int served = 0;
        for (const auto& [command, answer] : after) {
            AtExchange x = line.Exchange(command);
            if (x.status == AtStatus::Completed) {
                EXPECT_EQ(x.answer, answer) << command;
                ++served;
            } else {
                EXPECT_EQ(x.status, AtStatus::NotAnswering) << x.error;
            }
        }
        // A late answer within the settling time costs its own command alone.
        if (c.lateMs + c.delayMs < 2 * c.limitMs) {
            EXPECT_EQ(served, 3);
        }
        line.Close();
        sim.SetAnswerDelay(0ms);
        ASSERT_TRUE(sim.WaitForAnswers(sim.Commands().size(), 10s));
        sim.ClearCommands();
    }
}

// ATE1 answered too late leaves the host without echo, yet the phone echoes: the
// echo must not reach the plugin, whose number search would start inside it.
TEST_F(SerialLineOverPty, AnEchoTheHostNeverSawTurnedOnIsNoPartOfTheAnswer)
{
    sim.Configure([](PhoneModel& m) { m.SetEcho(true); });
    ASSERT_FALSE(line.EchoOn());
    AtExchange x = line.Exchange(kTbat);
    EXPECT_EQ(x.status, AtStatus::Completed) << x.error;
    EXPECT_EQ(x.answer, kTbatAnswer);
}

// The fresh start asks for echo and sends its marker; echo counts as on only once
// the phone has echoed the marker.
TEST_F(SerialLineOverPty, EchoCountsAsOnOnlyOnceThePhoneEchoedTheMarker)
{
    struct Case {
        const char* name;
        EchoCommand how;
        bool startOn;
        bool silentToAte;
        bool echo;
    } cases[] = {
        {"obeys ATE1", EchoCommand::Obey, false, false, true},
        {"echoes already", EchoCommand::Obey, true, false, true},
        {"refuses ATE1", EchoCommand::Refuse, false, false, false},
        {"accepts ATE1 and does not echo", EchoCommand::Ignore, false, false, false},
        {"leaves ATE1 unanswered", EchoCommand::Obey, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.Configure([&](PhoneModel& m) {
            m = PhoneModel();
            m.SetEchoCommand(c.how);
            m.SetEcho(c.startOn);
            if (c.silentToAte) m.AddFault({"ATE", FaultKind::Silence, 0});
        });
        ASSERT_TRUE(line.Open(sim.DevicePath())) << line.Error();
        line.SetTimeout(300ms);
        sim.ClearCommands();
        EXPECT_EQ(line.TurnEchoOn(), c.echo);
        EXPECT_EQ(line.EchoOn(), c.echo);
        const std::vector<std::string> sent = sim.Commands();
        ASSERT_EQ(sent.size(), 2u);
        EXPECT_EQ(sent[0], "ATE1");
        EXPECT_TRUE(sent[1].starts_with("AT+ADCSYNC=" + std::to_string(getpid()) + "-")) << sent[1];
        // The same answer text with echo or without.
        AtExchange x = line.Exchange(kIdacc);
        EXPECT_EQ(x.status, AtStatus::Completed) << x.error;
        EXPECT_EQ(x.answer, kIdaccAnswer);
        line.Close();
    }
}

TEST_F(SerialLineOverPty, TheWaitServiceRunsWhileWaitingAndCanGiveUp)
{
    sim.Configure([](PhoneModel& m) { m.AddFault({"IDACC", FaultKind::Late, 400}); });
    int runs = 0;
    bool goOn = true;
    AtExchange inner;
    line.SetWaitService({[&] {
                             ++runs;
                             // A second exchange started from inside the wait is refused.
                             if (runs == 2) inner = line.Exchange(kTbat);
                             return goOn;
                         },
                         -1, 10ms});
    AtExchange x = line.Exchange(kIdacc);
    EXPECT_EQ(x.status, AtStatus::Completed) << x.error;
    EXPECT_EQ(x.answer, kIdaccAnswer);
    EXPECT_GT(runs, 5);
    EXPECT_EQ(inner.status, AtStatus::LineError);
    EXPECT_NE(inner.error.find("another exchange"), std::string::npos) << inner.error;

    // The host closes while the answer is awaited: that exchange and every later one
    // end at once, and nothing more is sent.
    runs = 0;
    line.SetWaitService({[&] { return goOn = ++runs < 3; }, -1, 10ms});
    EXPECT_EQ(line.Exchange(kIdacc).status, AtStatus::Cancelled);
    AtExchange later = line.Exchange(kTbat);
    EXPECT_EQ(later.status, AtStatus::Cancelled);
    EXPECT_EQ(later.systemError, ECANCELED);
    EXPECT_EQ(sim.Commands(), (std::vector<std::string>{kIdacc, kIdacc}));
}

TEST(SerialLine, RefusesWhatIsNoUsableLine)
{
    SerialLine line;
    EXPECT_FALSE(line.Open("/nonexistent/ttyX"));
    EXPECT_NE(line.Error().find("/nonexistent/ttyX"), std::string::npos) << line.Error();
    EXPECT_FALSE(line.Open("/dev/null"));
    EXPECT_NE(line.Error().find("no serial line"), std::string::npos) << line.Error();
    PhoneSim sim;
    ASSERT_TRUE(adchosttest::Started(sim));
    EXPECT_FALSE(line.Open(sim.DevicePath(), 12345));
    EXPECT_NE(line.Error().find("baud"), std::string::npos) << line.Error();
    EXPECT_FALSE(line.IsOpen());
    auto x = line.Exchange("AT");
    EXPECT_EQ(x.status, AtStatus::LineError);
    EXPECT_FALSE(x.error.empty());
}

TEST(SerialLine, PutsTheLineInRawModeAtTheGivenRate)
{
    // A pseudo-terminal of our own, in the cooked mode every new one starts in.
    adchosttest::Pty pty;
    ASSERT_TRUE(pty.Made());
    const int master = pty.Master();
    const std::string& path = pty.Path();
    int probe = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    termios before{};
    ASSERT_EQ(tcgetattr(probe, &before), 0);
    ASSERT_TRUE(before.c_lflag & ECHO);

    SerialLine line;
    ASSERT_TRUE(line.Open(path, 9600)) << line.Error();
    termios t{};
    ASSERT_EQ(tcgetattr(probe, &t), 0);
    EXPECT_FALSE(t.c_lflag & (ECHO | ICANON | ISIG | IEXTEN));
    EXPECT_FALSE(t.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF));
    EXPECT_FALSE(t.c_oflag & OPOST);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_TRUE(t.c_cflag & CLOCAL);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));

    // The line's descriptor is closed on exec.
    bool found = false;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(d)) {
            int fd = atoi(e->d_name);
            char target[PATH_MAX] = {};
            std::string link = std::string("/proc/self/fd/") + e->d_name;
            if (fd == probe || readlink(link.c_str(), target, sizeof target - 1) <= 0 || path != target)
                continue;
            found = true;
            EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << "fd " << fd;
        }
        closedir(d);
    }
    EXPECT_TRUE(found);

    // No translation: a CR from the phone arrives as a CR, and the command leaves
    // with exactly one CR behind it.
    line.SetTimeout(10s);                      // ends as soon as the answer is in
    ASSERT_EQ(write(master, "\rOK\r", 4), 4);  // stale input, flushed by the exchange
    std::thread phone([&] {
        char buf[64];
        std::string got;
        while (got.find('\r') == std::string::npos) {
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) return;
            got.append(buf, static_cast<std::size_t>(n));
        }
        EXPECT_EQ(got, "AT\r");
        ASSERT_EQ(write(master, "\rOK\r", 4), 4);
    });
    auto x = line.Exchange("AT");
    phone.join();
    EXPECT_EQ(x.status, AtStatus::Completed) << x.error;
    EXPECT_EQ(x.answer, "\rOK\r");

    // Closing leaves the line as it was found.
    line.Close();
    termios after{};
    ASSERT_EQ(tcgetattr(probe, &after), 0);
    adchosttest::ExpectSettingsAsFound(after, before);
    close(probe);
}

TEST(SerialLineDeathTest, NeverBecomesTheControllingTerminal)
{
    adchosttest::Pty pty;
    ASSERT_TRUE(pty.Made());
    const std::string& path = pty.Path();
    // A session leader without a terminal takes the first one it opens, unless told not to.
    EXPECT_EXIT(
        {
            if (setsid() < 0) _exit(3);
            SerialLine line;
            if (!line.Open(path)) _exit(2);
            _exit(open("/dev/tty", O_RDWR | O_NOCTTY) < 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(SerialLine, AnAnswerWithoutFinalLineTimesOutAndKeepsWhatArrived)
{
    adchosttest::Pty pty;
    ASSERT_TRUE(pty.Made());
    const int master = pty.Master();
    SerialLine line;
    ASSERT_TRUE(line.Open(pty.Path())) << line.Error();
    // Long enough for the phone's part to be in before the exchange gives up.
    line.SetTimeout(1000ms);
    std::thread phone([&] {
        char buf[64];
        if (read(master, buf, sizeof buf) > 0) {
            EXPECT_EQ(write(master, "\r\nresult: 5\r\n", 13), 13);
        }
    });
    auto x = line.Exchange("AT");
    phone.join();
    EXPECT_EQ(x.status, AtStatus::Timeout);
    EXPECT_EQ(x.answer, "\r\nresult: 5\r\n");
    line.Close();
}

namespace {

// Whether the line at `path` is marked for exclusive use, seen through a probe of its own.
int ExclusiveMark(const std::string& path)
{
    const int probe = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (probe < 0) return -1;
    int mark = -1;
    if (ioctl(probe, TIOCGEXCL, &mark) != 0) mark = -1;
    close(probe);
    return mark;
}

}  // namespace

// One program at a time on a line: a second opener is refused with the first one
// named, and the line is free again once the first has closed it.
TEST(SerialLine, TakesTheLineForItselfAndNamesTheHolderToASecondOpener)
{
    PhoneSim sim;
    ASSERT_TRUE(adchosttest::Started(sim));
    SerialLine first, second;
    ASSERT_TRUE(first.Open(sim.DevicePath())) << first.Error();
    EXPECT_EQ(ExclusiveMark(sim.DevicePath()), 1);

    EXPECT_FALSE(second.Open(sim.DevicePath()));
    EXPECT_FALSE(second.IsOpen());
    EXPECT_NE(second.Error().find(sim.DevicePath() + " is in use by "), std::string::npos) << second.Error();
    EXPECT_NE(second.Error().find("(pid " + std::to_string(getpid()) + ")"), std::string::npos)
        << second.Error();

    // A program that locks the line as serial tools do is kept out as well.
    const int polite = open(sim.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    ASSERT_GE(polite, 0);  // root passes the exclusive mark, not the lock
    EXPECT_NE(flock(polite, LOCK_EX | LOCK_NB), 0);

    // The refused opener left the first one's line as it was.
    EXPECT_EQ(first.Exchange("AT").status, AtStatus::Completed);
    EXPECT_EQ(ExclusiveMark(sim.DevicePath()), 1);

    first.Close();
    EXPECT_EQ(ExclusiveMark(sim.DevicePath()), 0);
    EXPECT_EQ(flock(polite, LOCK_EX | LOCK_NB), 0);
    flock(polite, LOCK_UN);
    close(polite);
    EXPECT_TRUE(second.Open(sim.DevicePath())) << second.Error();
}

namespace {

using adchosttest::ScriptedPhone;

constexpr const char* kTbatRead = "at@utasensor:srv_read(TBAT, TRUE)";

// A phone whose TBAT read is answered as `tbat` gives it (the echo first when on),
// and every other command as a plain phone does.
ScriptedPhone::Script TbatPhone(std::function<std::vector<ScriptedPhone::Piece>(bool echo)> tbat)
{
    return [tbat](const std::string& command, bool& echo) {
        if (command == kTbatRead) return tbat(echo);
        return ScriptedPhone::Plain(command, echo);
    };
}

std::string EchoOf(bool echo) { return echo ? std::string(kTbatRead) + "\r" : std::string(); }

}  // namespace

// As a fake phone showed it: ATE1's OK and its LF come 20 ms apart, and the
// registration changes between the echo and the value. TBAT is 25, never the 1 of
// "+CREG: 1".
TEST(SerialLineAgainstAPhone, AStrayLineEndAndAnUnsolicitedLineInsideTheAnswerAreNoPartOfIt)
{
    ScriptedPhone phone([](const std::string& command, bool& echo) -> std::vector<ScriptedPhone::Piece> {
        if (command == "ATE1") {
            echo = true;
            return {{"\r\nOK\r"}, {"\n", 20ms}};
        }
        if (command == kTbatRead)
            return {{EchoOf(echo)}, {"\r\n+CREG: 1\r\n"}, {"\r\nsrv_read: 25\r\n\r\nOK\r\n", 5ms}};
        return ScriptedPhone::Plain(command, echo);
    });
    ASSERT_TRUE(phone.Made());
    SerialLine line;
    ASSERT_TRUE(line.Open(phone.Path())) << line.Error();
    line.SetTimeout(1000ms);
    EXPECT_TRUE(line.TurnEchoOn());
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE("read " + std::to_string(i + 1));
        AtExchange x = line.Exchange(kTbatRead);
        EXPECT_EQ(x.status, AtStatus::Completed) << x.error;
        EXPECT_EQ(x.answer, "\r\n\r\nsrv_read: 25\r\n\r\nOK\r\n");
    }
}

// Unsolicited lines before the echo, between the echo and the value, after the
// value's line, after the final line: none of them is in the answer, with echo or
// without, and the next exchange gets its own answer.
TEST(SerialLineAgainstAPhone, UnsolicitedLinesAreTakenOutWhereverTheyCome)
{
    const std::string value = "\r\nsrv_read: 25\r\n";
    const std::string end = "\r\nOK\r\n";
    struct Case {
        const char* name;
        std::function<std::vector<ScriptedPhone::Piece>(bool echo)> tbat;
    } cases[] = {
        {"before the echo",
         [&](bool echo) -> std::vector<ScriptedPhone::Piece> {
             return {{"\r\nRING\r\n" + EchoOf(echo) + value + end}};
         }},
        {"between the echo and the value",
         [&](bool echo) -> std::vector<ScriptedPhone::Piece> {
             return {{EchoOf(echo) + "\r\n+CSQ: 17,99\r\n"}, {value + end, 5ms}};
         }},
        {"behind 'no value'",
         [&](bool echo) -> std::vector<ScriptedPhone::Piece> {
             return {{EchoOf(echo) + "\r\nsrv_read: no value\r\n\r\n+CMTI: \"SM\",3\r\n" + end}};
         }},
        {"a message's two lines",
         [&](bool echo) -> std::vector<ScriptedPhone::Piece> {
             return {{EchoOf(echo) + "\r\n+CMT: \"+4917\",,\"26/01/02\"\r\nmeet at 17\r\n" + value + end}};
         }},
        {"behind the final line",
         [&](bool echo) -> std::vector<ScriptedPhone::Piece> {
             return {{EchoOf(echo) + value + end + "\r\n+CREG: 5\r\n"}, {"\r\nNO CARRIER\r\n", 10ms}};
         }},
    };
    for (bool echoOn : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (echoOn ? ", echo on" : ", echo off"));
            ScriptedPhone phone([&](const std::string& command, bool& echo) {
                if (command == "ATE1" && !echoOn) return ScriptedPhone::Plain("refused", echo);
                return TbatPhone(c.tbat)(command, echo);
            });
            ASSERT_TRUE(phone.Made());
            SerialLine line;
            ASSERT_TRUE(line.Open(phone.Path())) << line.Error();
            line.SetTimeout(500ms);
            EXPECT_EQ(line.TurnEchoOn(), echoOn);
            AtExchange x = line.Exchange(kTbatRead);
            EXPECT_EQ(x.status, AtStatus::Completed) << x.error;
            for (const char* code : {"RING", "+C", "meet", "NO CARRIER"})
                EXPECT_EQ(x.answer.find(code), std::string::npos) << x.answer;
            EXPECT_NE(x.answer.find("\r\nOK\r\n"), std::string::npos) << x.answer;
            std::this_thread::sleep_for(20ms);  // what the phone sends behind its answer is in
            AtExchange next = line.Exchange("AT");
            EXPECT_EQ(next.status, AtStatus::Completed) << next.error;
            EXPECT_EQ(next.answer, "\r\nOK\r\n");
        }
    }
}

// The phone's line ends in any of the four forms, the echo with or without: the
// answer is the same lines.
TEST(SerialLineAgainstAPhone, TakesEveryLineEndForm)
{
    for (const char* form : {"\r", "\n", "\r\n", "\n\r"}) {
        for (bool echoOn : {true, false}) {
            SCOPED_TRACE(std::string("line end ") + (form[0] == '\r' ? "CR" : "LF") +
                         (form[1] == '\n'   ? " LF"
                          : form[1] == '\r' ? " CR"
                                            : "") +
                         (echoOn ? ", echo on" : ", echo off"));
            auto ends = [form](std::string text) {
                std::string out;
                for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) {
                    out += text.substr(0, at) + form;
                    text.erase(0, at + 2);
                }
                return out + text;
            };
            ScriptedPhone phone([&](const std::string& command, bool& echo) {
                std::vector<ScriptedPhone::Piece> pieces =
                    command == "ATE1" && !echoOn ? ScriptedPhone::Plain("refused", echo)
                    : command == kTbatRead
                        ? std::vector<ScriptedPhone::Piece>{{EchoOf(echo)},
                                                            {"\r\nsrv_read: 25\r\n\r\nOK\r\n"}}
                        : ScriptedPhone::Plain(command, echo);
                for (ScriptedPhone::Piece& p : pieces)
                    if (!p.bytes.ends_with(std::string(command) + "\r")) p.bytes = ends(p.bytes);
                return pieces;
            });
            ASSERT_TRUE(phone.Made());
            SerialLine line;
            ASSERT_TRUE(line.Open(phone.Path())) << line.Error();
            line.SetTimeout(500ms);
            EXPECT_EQ(line.TurnEchoOn(), echoOn);
            for (int i = 0; i < 2; ++i) {
                AtExchange x = line.Exchange(kTbatRead);
                EXPECT_EQ(x.status, AtStatus::Completed) << x.error;
                EXPECT_EQ(x.answer.find(kTbatRead), std::string::npos) << x.answer;
                EXPECT_NE(x.answer.find("srv_read: 25"), std::string::npos) << x.answer;
            }
        }
    }
}

// A phone that resets mid-session loses its echo: the host asks for it again
// (ATE1) and goes on with echo; no answer goes to another command meanwhile.
TEST_F(SerialLineOverPty, APhoneThatLostItsEchoIsAskedAgainAndServed)
{
    line.SetTimeout(1000ms);
    ASSERT_TRUE(line.TurnEchoOn());
    EXPECT_EQ(line.Exchange(kIdacc).answer, kIdaccAnswer);
    sim.Configure([](PhoneModel& m) { m.SetEcho(false); });  // the reset
    sim.ClearCommands();
    int failed = 0;
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE("exchange " + std::to_string(i + 1));
        AtExchange x = line.Exchange(i % 2 == 0 ? kTbat : kIdacc);
        if (x.status == AtStatus::Completed)
            EXPECT_EQ(x.answer, i % 2 == 0 ? kTbatAnswer : kIdaccAnswer);
        else
            ++failed;
    }
    EXPECT_LE(failed, 1);
    const std::vector<std::string> sent = sim.Commands();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "ATE1"), 1);
    EXPECT_TRUE(line.EchoOn());
}

// 300 rings before the value: none of them is the answer, and it is whole.
TEST(SerialLineAgainstAPhone, ManyUnsolicitedLinesBeforeTheValueLoseNothing)
{
    std::string rings;
    for (int i = 0; i < 300; ++i) rings += "\r\nRING\r\n";
    ScriptedPhone phone(TbatPhone([&](bool echo) -> std::vector<ScriptedPhone::Piece> {
        return {{EchoOf(echo) + rings + "\r\nsrv_read: 25\r\n\r\nOK\r\n"}};
    }));
    ASSERT_TRUE(phone.Made());
    SerialLine line;
    ASSERT_TRUE(line.Open(phone.Path())) << line.Error();
    line.SetTimeout(1000ms);
    std::vector<adchost::AtNotice> told;
    line.SetNoticeListener([&](const adchost::AtNotice& n) { told.push_back(n); });
    ASSERT_TRUE(line.TurnEchoOn());
    told.clear();
    AtExchange x = line.Exchange(kTbatRead);
    EXPECT_EQ(x.status, AtStatus::Completed) << x.error;
    EXPECT_EQ(x.answer.find("RING"), std::string::npos);
    EXPECT_TRUE(x.answer.ends_with("\r\nsrv_read: 25\r\n\r\nOK\r\n")) << x.answer.substr(0, 80);
    // Told once, with how many more came, not three hundred times.
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].kind, adchost::AtNotice::Kind::Unsolicited);
    EXPECT_EQ(told[0].text, "RING");
    EXPECT_EQ(told[1].text, "RING (299 times more)");
}
