// The session's seam to Linux: a blocked call of a thread ended from another,
// and only while the thread allows it.

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <thread>

#include "CardSession.h"
#include "HardwarePortSpace.h"
#include "SessionSystem.h"

namespace adccardtest {
namespace {

using adccard::session::ThreadInterrupter;
using namespace std::chrono_literals;

struct Pipe {
    Pipe() { EXPECT_EQ(0, ::pipe(fd)); }
    ~Pipe()
    {
        ::close(fd[0]);
        ::close(fd[1]);
    }
    int fd[2] = {-1, -1};
};

TEST(ThreadInterrupter, EndsACallThatBlocksWhileTheThreadAllowsIt)
{
    Pipe pipe;
    ThreadInterrupter interrupter;
    std::promise<int> ended;
    std::thread blocked([&] {
        interrupter.Register();
        interrupter.Allow();
        char c;
        const ssize_t n = ::read(pipe.fd[0], &c, 1);
        const int error = errno;
        interrupter.Block();
        ended.set_value(n < 0 ? error : 0);
    });
    std::future<int> result = ended.get_future();
    // Sent until it meets the call: one before the thread reached it interrupts nothing.
    while (result.wait_for(5ms) != std::future_status::ready) interrupter.Interrupt();
    blocked.join();
    EXPECT_EQ(EINTR, result.get());
}

TEST(ThreadInterrupter, AnInterruptSentOutsideACallNeverReachesTheNextOne)
{
    Pipe pipe;
    ThreadInterrupter interrupter;
    std::promise<void> registered, sent;
    std::promise<long> ended;
    std::thread thread([&] {
        interrupter.Register();
        registered.set_value();
        sent.get_future().wait();
        interrupter.Allow();
        char c;
        const ssize_t n = ::read(pipe.fd[0], &c, 1);
        ended.set_value(n < 0 ? -errno : long(n));
        interrupter.Block();
    });
    registered.get_future().wait();
    interrupter.Interrupt();
    sent.set_value();
    std::this_thread::sleep_for(100ms);
    ASSERT_EQ(1, ::write(pipe.fd[1], "x", 1));
    thread.join();
    EXPECT_EQ(1, ended.get_future().get()) << "the late interrupt ended the read";
}

TEST(ProcessGeneration, ChangesInAChildAfterFork)
{
    const std::uint64_t parent = adccard::session::ProcessGeneration();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(adccard::session::ProcessGeneration() != parent ? 0 : 1);
    int status = -1;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(parent, adccard::session::ProcessGeneration());
}

// A port card at a real base is a card the program cannot have where the system
// refuses it the ports: said at once, with the ports and what would let it.
TEST(PortCardAtARealBase, ARefusedPortWindowIsNoCardAndSaysWhy)
{
    {
        // In a thread of its own: a grant would stay with this one.
        bool granted = false;
        std::thread([&] { granted = HardwarePortSpace().Request(0x300, 28); }).join();
        if (granted) GTEST_SKIP() << "this process may use the machine's ports: none is touched here";
    }
    adccard::CardSession session(adccard::ParseCardSpec("isa:0x300"));
    try {
        session.Open();
        ADD_FAILURE() << "opened";
    } catch (const adccard::SessionError& e) {
        EXPECT_EQ(adccard::SessionError::kNoCard, e.kind());
        EXPECT_EQ(DeviceAccess::Failure::kDenied, e.failure().reason);
        EXPECT_STREQ("I/O ports 0x0300-0x031B", e.failure().where);
        EXPECT_STREQ(
            "card \"isa:0x300\": the system refused access to I/O ports 0x0300-0x031B of the ISA register "
            "card: direct port access needs root (CAP_SYS_RAWIO) on an x86 kernel built with I/O port "
            "access (ioperm)",
            e.what());
    }
    const adccard::Acquisition r = session.Acquire({128, 1, 0});
    EXPECT_EQ(adccard::SessionError::kNoCard, r.failure);
}

}  // namespace
}  // namespace adccardtest
