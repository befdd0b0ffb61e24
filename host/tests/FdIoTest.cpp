// The line's waits, reads and writes, on pipes and pseudo-terminals.

#include "FdIo.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "HostTestSupport.h"

namespace {

using namespace adchost::fdio;
using namespace std::chrono_literals;

struct Pipe {
    int read = -1;
    int write = -1;
    Pipe()
    {
        int fds[2];
        if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
            read = fds[0];
            write = fds[1];
        }
    }
    ~Pipe()
    {
        CloseRead();
        CloseWrite();
    }
    void CloseRead()
    {
        if (read >= 0) ::close(read);
        read = -1;
    }
    void CloseWrite()
    {
        if (write >= 0) ::close(write);
        write = -1;
    }
};

// The slave side of a pseudo-terminal whose master is already gone: a hung-up line.
int HungUpLine()
{
    adchosttest::Pty pty;
    if (!pty.Made()) return -1;
    const int slave = ::open(pty.Path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    pty.CloseMaster();
    return slave;
}

TEST(FdIoWait, EndsForTheReasonThatCameFirst)
{
    Pipe line, stop;
    ASSERT_GE(line.read, 0);
    ASSERT_GE(stop.read, 0);
    ASSERT_EQ(::write(line.write, "x", 1), 1);

    // Data ready, no break: ready, with what poll saw.
    IoResult r = Wait(line.read, POLLIN, Clock::now() + 1s);
    EXPECT_EQ(r.io, Io::Done);
    EXPECT_TRUE(r.revents & POLLIN);

    // A stop request wins over data that is ready.
    ASSERT_EQ(::write(stop.write, "s", 1), 1);
    EXPECT_EQ(Wait(line.read, POLLIN, Clock::now() + 1s, StopWhenReadable(stop.read)).io, Io::Cancelled);

    // Nothing ready: the deadline, and not before it.
    Pipe quiet;
    const auto start = Clock::now();
    EXPECT_EQ(Wait(quiet.read, POLLIN, start + 50ms).io, Io::Timeout);
    EXPECT_GE(Clock::now() - start, 50ms);
}

TEST(FdIoWait, AsksWhetherToGoOnAtEveryIntervalAndStopsWhenTold)
{
    Pipe quiet;
    int asked = 0;
    WaitBreak brk;
    brk.goOn = [&] { return ++asked < 3; };
    brk.interval = 5ms;
    // Without the slices the wait would last the whole deadline.
    EXPECT_EQ(Wait(quiet.read, POLLIN, kForever, brk).io, Io::Cancelled);
    EXPECT_EQ(asked, 3);
}

extern "C" void Interrupted(int) {}

TEST(FdIoWait, ASignalDuringTheWaitNeitherEndsNorShortensIt)
{
    struct sigaction act {};
    act.sa_handler = Interrupted;
    sigemptyset(&act.sa_mask);
    act.sa_flags = 0;  // no SA_RESTART: poll() sees EINTR
    struct sigaction old {};
    ASSERT_EQ(::sigaction(SIGALRM, &act, &old), 0);
    itimerval every5ms{{0, 5000}, {0, 5000}};
    ASSERT_EQ(::setitimer(ITIMER_REAL, &every5ms, nullptr), 0);

    Pipe quiet;
    const auto start = Clock::now();
    const IoResult r = Wait(quiet.read, POLLIN, start + 60ms);
    const auto waited = Clock::now() - start;

    itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::sigaction(SIGALRM, &old, nullptr);
    EXPECT_EQ(r.io, Io::Timeout);
    EXPECT_GE(waited, 60ms);
}

TEST(FdIoRead, GivesWhatIsThereOrSaysWhyNot)
{
    Pipe line;
    char buffer[16];
    EXPECT_EQ(ReadSome(line.read, buffer, sizeof buffer).io, Io::Nothing);
    EXPECT_EQ(ReadWithin(line.read, buffer, sizeof buffer, Clock::now() + 20ms).io, Io::Timeout);

    ASSERT_EQ(::write(line.write, "OK\r\n", 4), 4);
    const IoResult got = ReadWithin(line.read, buffer, sizeof buffer, Clock::now() + 1s);
    ASSERT_EQ(got.io, Io::Done);
    EXPECT_EQ(std::string(buffer, got.bytes), "OK\r\n");

    line.CloseWrite();
    EXPECT_EQ(ReadWithin(line.read, buffer, sizeof buffer, Clock::now() + 1s).io, Io::Hangup);

    const int gone = HungUpLine();
    ASSERT_GE(gone, 0);
    EXPECT_EQ(ReadWithin(gone, buffer, sizeof buffer, Clock::now() + 1s).io, Io::Hangup);
    ::close(gone);

    const IoResult bad = ReadSome(-1, buffer, sizeof buffer);
    EXPECT_EQ(bad.io, Io::CallFailed);
    EXPECT_EQ(bad.error, EBADF);
}

// A serial line in raw mode (no minimum count, no timer) reads 0 bytes when there
// is nothing, and so does one whose bytes another reader of the line took first:
// neither is the far end going away.
TEST(FdIoRead, AnEmptyReadOfALineThatIsThereIsNoHangup)
{
    adchosttest::Pty pty;
    ASSERT_TRUE(pty.Made());
    const int line = ::open(pty.Path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    ASSERT_GE(line, 0);
    termios raw{};
    ASSERT_EQ(::tcgetattr(line, &raw), 0);
    ::cfmakeraw(&raw);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    ASSERT_EQ(::tcsetattr(line, TCSANOW, &raw), 0);

    char buffer[16];
    EXPECT_EQ(ReadSome(line, buffer, sizeof buffer).io, Io::Nothing);
    EXPECT_EQ(ReadWithin(line, buffer, sizeof buffer, Clock::now() + 20ms).io, Io::Timeout);
    ASSERT_EQ(::write(pty.Master(), "OK\r", 3), 3);
    const IoResult got = ReadWithin(line, buffer, sizeof buffer, Clock::now() + 1s);
    ASSERT_EQ(got.io, Io::Done);
    EXPECT_EQ(std::string(buffer, got.bytes), "OK\r");

    // The phone's end goes away: that is a hangup.
    pty.CloseMaster();
    EXPECT_EQ(ReadSome(line, buffer, sizeof buffer).io, Io::Hangup);
    EXPECT_EQ(ReadWithin(line, buffer, sizeof buffer, Clock::now() + 1s).io, Io::Hangup);
    ::close(line);
}

TEST(FdIoWriteAll, WritesEverythingOrSaysHowFarItGotAndWhy)
{
    Pipe line;
    EXPECT_EQ(WriteAll(line.write, "AT\r", Clock::now() + 1s).io, Io::Done);
    char buffer[8];
    EXPECT_EQ(::read(line.read, buffer, sizeof buffer), 3);

    // A reader that never reads: the pipe fills, then the deadline ends the write.
    const std::string lots(4 << 20, 'x');
    const IoResult full = WriteAll(line.write, lots, Clock::now() + 30ms);
    EXPECT_EQ(full.io, Io::Timeout);
    EXPECT_GT(full.bytes, 0u);
    EXPECT_LT(full.bytes, lots.size());

    // Still full: a stop request ends the wait for room.
    Pipe stop;
    ASSERT_EQ(::write(stop.write, "s", 1), 1);
    EXPECT_EQ(WriteAll(line.write, lots, kForever, StopWhenReadable(stop.read)).io, Io::Cancelled);

    const int gone = HungUpLine();
    ASSERT_GE(gone, 0);
    const IoResult hung = WriteAll(gone, "AT\r", Clock::now() + 1s);
    EXPECT_EQ(hung.io, Io::Hangup);
    EXPECT_EQ(hung.bytes, 0u);
    ::close(gone);

    const IoResult bad = WriteAll(-1, "AT\r", Clock::now() + 1s);
    EXPECT_EQ(bad.io, Io::CallFailed);
    EXPECT_EQ(bad.error, EBADF);
}

}  // namespace
