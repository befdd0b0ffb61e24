// The phone-sim program as a person starts it: it prints a device path, serves it,
// and ends cleanly on SIGTERM.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "HostTestSupport.h"
#include "SerialLine.h"

using namespace std::chrono_literals;

namespace {

// Takes the arguments by value to put the program's path in front of them. The result tells only
// whether the program was started, not whether it accepted its options.
bool Spawn(adchosttest::Program& child, std::vector<std::string> args)
{
    args.insert(args.begin(), PHONE_SIM_EXE);
    return child.Start(std::move(args));
}

}  // namespace

TEST(PhoneSimProgram, PrintsItsDeviceAndServesItUntilTerminated)
{
    adchosttest::Program child;
    ASSERT_TRUE(Spawn(child, {"--cme", "TRF=21", "--service", "srv_open:TBAT=already-open"}));
    char path[256] = {};
    // The read blocks until the program has printed its line, so the device is not opened before
    // its path is known. The line end checked below shows that the path arrived whole and was not
    // cut off at the buffer's 255 characters.
    ASSERT_NE(fgets(path, sizeof path, child.Output()), nullptr);
    std::string device(path);
    ASSERT_TRUE(device.ends_with("\n"));
    device.pop_back();

    adchost::SerialLine line;
    ASSERT_TRUE(line.Open(device)) << line.Error();
    line.SetTimeout(2000ms);
    auto x = line.Exchange("at@utasensor:srv_open(TRF)");
    EXPECT_EQ(x.status, adchost::AtStatus::Completed) << x.error;
    EXPECT_EQ(x.answer, "\r\n+CME ERROR: 21\r\n");
    x = line.Exchange("at@utasensor:srv_open(TBAT)");
    EXPECT_NE(x.answer.find("already open"), std::string::npos) << x.answer;
    // IHW is named in no option and must answer as usual.
    x = line.Exchange("at@utasensor:srv_open(IHW)");
    EXPECT_EQ(x.answer, "\r\nOK\r\n");

    const int status = child.Stop(SIGTERM).waitStatus;
    // WIFEXITED is false for a process that the signal killed, so this holds only if the program
    // catches SIGTERM and leaves with status 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The line was left open while the program ended, so the exchange must report the lost phone
    // and not a timeout.
    EXPECT_EQ(line.Exchange("AT").status, adchost::AtStatus::Hangup);
}

// The message must name the option and quote the bad value as it was typed. 99999999999 does not
// fit in 32 bits and has to be refused, not wrapped into some number within the range.
TEST(PhoneSimProgram, RefusesABadOptionSayingWhatIsWrong)
{
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--service", "srv_open:NOPE=ok"}, "--service needs OP:SENSOR=ANSWER"},
        {{"--service", "reopen:TBAT=ok"},
         "--service needs OP:SENSOR=ANSWER with OP srv_open, open, srv_close or close"},
        {{"--delay", "-3"}, "--delay needs milliseconds between 0 and 3600000, not '-3'"},
        {{"--delay", "99999999999"}, "--delay needs milliseconds between 0 and 3600000, not '99999999999'"},
        {{"--delay"}, "option --delay needs a value"},
        {{"--cme", "TRF=70000"},
         "--cme needs TEXT or TEXT=CODE with a code between 0 and 65535, not 'TRF=70000'"},
        {{"--loud"}, "unknown option '--loud'"},
        {{"extra"}, "unknown option 'extra'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        adchosttest::Program child;
        ASSERT_TRUE(Spawn(child, c.args));
        // No signal is sent here: the program has to end by itself, with status 2, after printing
        // both the reason and its usage.
        const adchosttest::ProgramRun run = child.Finish();
        const std::string& said = run.out;
        const int status = run.waitStatus;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
        EXPECT_NE(said.find(std::string("phone-sim: ") + c.says), std::string::npos) << said;
        EXPECT_NE(said.find("usage: phone-sim"), std::string::npos) << said;
    }
}
