// The session's seam to Windows: a thread's blocked synchronous I/O cancelled
// from another thread.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "SessionSystem.h"

namespace adccardtest {
namespace {

using adccard::session::ThreadInterrupter;
using namespace std::chrono_literals;

TEST(ThreadInterrupter, CancelsTheThreadsBlockedSynchronousRead)
{
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    ThreadInterrupter interrupter;
    std::promise<DWORD> ended;
    std::thread blocked([&] {
        interrupter.Register();
        interrupter.Allow();
        char c;
        DWORD got = 0;
        const BOOL read = ReadFile(readEnd, &c, 1, &got, nullptr);
        const DWORD error = read ? 0 : GetLastError();
        interrupter.Block();
        ended.set_value(error);
    });
    std::future<DWORD> result = ended.get_future();
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (result.wait_for(5ms) != std::future_status::ready && std::chrono::steady_clock::now() < until)
        interrupter.Interrupt();
    if (result.wait_for(0s) != std::future_status::ready) {
        // Let the read go, so that the test ends either way.
        DWORD put = 0;
        WriteFile(writeEnd, "x", 1, &put, nullptr);
    }
    blocked.join();
    EXPECT_EQ(DWORD(ERROR_OPERATION_ABORTED), result.get());
    CloseHandle(readEnd);
    CloseHandle(writeEnd);
}

TEST(ProcessGeneration, NeverChangesWithoutFork) { EXPECT_EQ(0u, adccard::session::ProcessGeneration()); }

}  // namespace
}  // namespace adccardtest
