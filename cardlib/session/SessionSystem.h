#pragma once
// What the session asks of the operating system, one file per system chosen by
// the build (SessionSystem_linux.cpp, SessionSystem_windows.cpp): ending a
// thread's blocked request, telling a child process after fork(), a descriptor
// to signal completions on, the cards in a device folder, and words for what a
// system refused.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "DeviceAccess.h"

namespace adccard::session {

// One thread whose blocked request another thread may end. The thread calls
// Register() once, and brackets each call that may block with Allow() and
// Block(); Interrupt() from another thread ends such a call where the system and
// the driver let it (Linux: a signal the driver answers with EINTR; Windows: the
// thread's synchronous I/O is cancelled). Outside Allow() and Block() nothing is
// interrupted, so a late Interrupt() never reaches the next call.
class ThreadInterrupter {
public:
    ThreadInterrupter();
    ~ThreadInterrupter();
    ThreadInterrupter(const ThreadInterrupter&) = delete;
    ThreadInterrupter& operator=(const ThreadInterrupter&) = delete;

    void Register();
    void Allow();
    void Block();
    void Interrupt();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Changes in a child process after fork(), where the system has fork; the
// session notes it when it is made.
std::uint64_t ProcessGeneration() noexcept;
// This process's id.
long long ProcessId() noexcept;

// Readable once Signal() was called until the reader reads it (an eventfd); -1
// where the system has none. Nobody can wait on a descriptor nobody asked for:
// until the first Descriptor(), Signal() costs nothing, and that first call
// makes it readable once, so that a caller who asks late misses no end.
class CompletionEvent {
public:
    CompletionEvent();
    ~CompletionEvent();
    CompletionEvent(const CompletionEvent&) = delete;
    CompletionEvent& operator=(const CompletionEvent&) = delete;

    int Descriptor() const noexcept;
    void Signal() noexcept
    {
        if (watched_.load(std::memory_order_acquire)) Write();
    }
    // In a child after fork(): the descriptor is its parent's too, and stays open.
    void Abandon() noexcept { fd_ = -1; }

private:
    void Write() const noexcept;

    int fd_ = -1;
    mutable std::atomic<bool> watched_{false};
};

// A device access that looks for cards in `folder`; null, with `why`, on a
// system that does not find its cards in folders.
std::unique_ptr<DeviceAccess> DeviceAccessIn(const std::string& folder, std::string& why);

// What serves the card device at `path`, for people; and the process its driver
// names as holding it (0: none, or the system does not say).
std::string ServedBy(const char* path);
long long HolderOf(const char* path);

// Why the system refuses a program the machine's I/O ports, and what lets it.
const char* PortAccessAdvice() noexcept;

}  // namespace adccard::session
