#include "LineSettingsOnSignals.h"

#include <signal.h>

#include <atomic>
#include <cerrno>

#include "LineLock.h"

namespace adchost {

namespace {

// Written by the thread that opens and closes lines, read by the signal handler,
// which may only make async-signal-safe calls (tcsetattr is one).
struct RestoredLine {
    std::atomic<int> fd{-1};
    termios settings{};
};
constexpr int kRestoredLines = 16;
RestoredLine restoredLines[kRestoredLines];
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void RestoreLinesAndRaise(int signal)
{
    const int saved = errno;
    for (RestoredLine& line : restoredLines) {
        const int fd = line.fd.load();
        if (fd < 0) continue;
        ::tcsetattr(fd, TCSANOW, &line.settings);
        fdio::UnmarkLine(fd);
    }
    errno = saved;
    // The handler was reset on entry: the signal, delivered once this returns, ends
    // the process as it would have without us.
    ::raise(signal);
}

}  // namespace

int RememberLineSettings(int fd, const termios& settings)
{
    for (int i = 0; i < kRestoredLines; ++i) {
        if (restoredLines[i].fd.load() >= 0) continue;
        restoredLines[i].settings = settings;
        restoredLines[i].fd.store(fd);
        return i;
    }
    return -1;
}

void ForgetLineSettings(int slot)
{
    if (slot >= 0) restoredLines[slot].fd.store(-1);
}

void RestoreLineSettingsOnSignals()
{
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction current {};
        if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
        struct sigaction restore {};
        restore.sa_handler = RestoreLinesAndRaise;
        sigemptyset(&restore.sa_mask);
        restore.sa_flags = SA_RESETHAND;
        ::sigaction(signal, &restore, nullptr);
    }
}

}  // namespace adchost
