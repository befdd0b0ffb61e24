#include "FdIo.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace adchost::fdio {

namespace {

using std::chrono::milliseconds;

// The poll() timeout that ends no earlier than `deadline`; -1 for none.
int PollTimeout(Clock::time_point deadline)
{
    if (deadline == kForever) return -1;
    // The cast drops fractions: 2.7 ms left counts as 2, and the last line makes it 3. A very
    // distant deadline is capped to fit an int, and Wait polls again when that runs out.
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    // Round up so that poll() does not return a hair early and spin.
    return static_cast<int>(std::min<milliseconds::rep>(left, INT_MAX - 1)) + 1;
}

bool HungUp(int fd)
{
    pollfd p{fd, POLLIN, 0};
    int ready;
    while ((ready = ::poll(&p, 1, 0)) < 0 && errno == EINTR) {}
    return ready < 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace

IoResult Wait(int fd, short events, Clock::time_point deadline, const WaitBreak& brk)
{
    const bool asking = static_cast<bool>(brk.goOn);
    // At least 1 ms, so that an interval of zero does not turn the loop into a busy one.
    const int slice = static_cast<int>(std::clamp<milliseconds::rep>(brk.interval.count(), 1, INT_MAX));
    for (;;) {
        int ms = PollTimeout(deadline);
        // Without a deadline `ms` is -1, which std::min would wrongly prefer to the slice. With 50
        // ms left and a slice of 20, poll gets 20.
        if (asking) ms = ms < 0 ? slice : std::min(ms, slice);
        // poll() leaves out the negative descriptors: a break without one costs nothing.
        pollfd fds[3] = {{fd, events, 0}, {brk.stopFd, POLLIN, 0}, {asking ? brk.wakeFd : -1, POLLIN, 0}};
        const int ready = ::poll(fds, 3, ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return {Io::WaitFailed, 0, errno, 0};
        if (fds[1].revents & POLLIN) return {Io::Cancelled, 0, 0, 0};
        // Tested before goOn and the deadline, so readiness found at the last moment still counts.
        // poll also reports hangup and error conditions unasked, so Done callers must look at
        // `revents`.
        if (fds[0].revents != 0) return {Io::Done, 0, 0, fds[0].revents};
        if (asking && !brk.goOn()) return {Io::Cancelled, 0, 0, 0};
        if (Clock::now() >= deadline) return {Io::Timeout, 0, 0, 0};
    }
}

IoResult ReadSome(int fd, char* buffer, std::size_t size)
{
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size);
        if (n > 0) return {Io::Done, static_cast<std::size_t>(n), 0, 0};
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return {Io::Nothing, 0, 0, 0};
        // A tty reports the far end's going away as end of file or EIO. A raw line
        // (no minimum count) reads 0 bytes too when nothing is there, or when another
        // reader took them first: only poll's hangup tells the two apart.
        if (n == 0) return HungUp(fd) ? IoResult{Io::Hangup, 0, 0, 0} : IoResult{Io::Nothing, 0, 0, 0};
        if (errno == EIO) return {Io::Hangup, 0, EIO, 0};
        return {Io::CallFailed, 0, errno, 0};
    }
}

IoResult ReadWithin(int fd, char* buffer, std::size_t size, Clock::time_point deadline, const WaitBreak& brk)
{
    for (;;) {
        IoResult ready = Wait(fd, POLLIN, deadline, brk);
        if (ready.io != Io::Done) return ready;
        // POLLIN goes before POLLHUP, so that bytes sent before the far end left are still read.
        if (ready.revents & POLLIN) {
            IoResult got = ReadSome(fd, buffer, size);
            if (got.io == Io::Nothing) continue;
            return got;
        }
        return {(ready.revents & POLLHUP) ? Io::Hangup : Io::Fault, 0, 0, ready.revents};
    }
}

IoResult WriteAll(int fd, std::string_view bytes, Clock::time_point deadline, const WaitBreak& brk)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + sent, bytes.size() - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EIO) return {Io::Hangup, sent, EIO, 0};
        if (n < 0 && errno != EAGAIN) return {Io::CallFailed, sent, errno, 0};
        // The far end is not reading: wait for room.
        IoResult room = Wait(fd, POLLOUT, deadline, brk);
        // Wait reports 0 bytes; the count written so far replaces it before any return.
        room.bytes = sent;
        if (room.io != Io::Done) return room;
        if (room.revents & POLLHUP) return {Io::Hangup, sent, 0, room.revents};
        if (room.revents & (POLLERR | POLLNVAL)) return {Io::Fault, sent, 0, room.revents};
    }
    return {Io::Done, sent, 0, 0};
}

}  // namespace adchost::fdio
