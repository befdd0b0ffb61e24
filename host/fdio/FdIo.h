#pragma once
// Waiting on, reading from and writing to a non-blocking descriptor (a serial line,
// a pseudo-terminal's side) under a deadline. Every call retries EINTR and ends
// with an outcome that says why it stopped, with the errno value where a system
// call failed; errno itself is left as that call set it.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string_view>

namespace adchost::fdio {

using Clock = std::chrono::steady_clock;

// No deadline: the wait lasts until the descriptor is ready or the wait is broken.
inline constexpr Clock::time_point kForever = Clock::time_point::max();

enum class Io {
    Done,        // ready; bytes read; every byte written
    Nothing,     // a read found nothing there yet
    Timeout,     // the deadline passed first
    Cancelled,   // the wait was broken (WaitBreak)
    Hangup,      // the far end went away: end of file, EIO or POLLHUP
    Fault,       // poll reported an error condition on the descriptor (POLLERR, POLLNVAL)
    WaitFailed,  // poll itself failed: `error` says why
    CallFailed,  // read or write failed: `error` says why
};

struct IoResult {
    Io io = Io::Done;
    std::size_t bytes = 0;  // read, or written before the outcome
    int error = 0;          // the failing call's errno (WaitFailed, CallFailed, Hangup by EIO)
    short revents = 0;      // Wait's Done: what poll found on the descriptor
};

// What may end a wait before its deadline or the descriptor's being ready.
struct WaitBreak {
    // Readable: the wait ends Cancelled, whatever else is ready. -1: none.
    int stopFd = -1;
    // Asked whenever the wait wakes without the descriptor being ready (at least
    // every `interval`, and when `wakeFd` is readable): false ends the wait Cancelled.
    std::function<bool()> goOn;
    int wakeFd = -1;
    std::chrono::milliseconds interval{20};
};

// A wait that a write to `fd` (an eventfd, a pipe) ends.
inline WaitBreak StopWhenReadable(int fd)
{
    WaitBreak brk;
    brk.stopFd = fd;
    return brk;
}

// Waits until `fd` is ready for `events` (or reports a condition), `deadline`
// passes, or `brk` ends the wait. A negative `fd` waits on the break alone: a
// sleep that a stop request cuts short.
IoResult Wait(int fd, short events, Clock::time_point deadline, const WaitBreak& brk = {});

// One read of what is there: Done with the bytes, Nothing, Hangup or CallFailed.
// An empty read is a hangup only when poll says the far end went away.
IoResult ReadSome(int fd, char* buffer, std::size_t size);

// Waits for input before `deadline` and reads what is there (Done with at least
// one byte), or says why not.
IoResult ReadWithin(int fd, char* buffer, std::size_t size, Clock::time_point deadline,
                    const WaitBreak& brk = {});

// Writes every byte of `bytes` before `deadline`, waiting for room when the far end
// is not reading: Done, or why not with the bytes written so far.
IoResult WriteAll(int fd, std::string_view bytes, Clock::time_point deadline, const WaitBreak& brk = {});

}  // namespace adchost::fdio
