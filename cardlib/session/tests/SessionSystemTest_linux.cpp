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

}  // namespace
}  // namespace adccardtest
