/*
 * Implements the tool's operating system calls with POSIX signals, descriptors and threads. Stop
 * signals only set a flag that Noted() returns, and StopSignals swaps the handlers in and out.
 * ThreadWake sends its signal to one registered thread; it interrupts a call there only while a
 * StopSignals lives, because that object installs the wake handler.
 */
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "LinuxDeviceAccess.h"
#include "ToolPlatform.h"

namespace adctools {

namespace {
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Sent to a thread to interrupt the call it blocks in; ignored by default, so a
// stray one ends nothing.
constexpr int kWakeSignal = SIGURG;

// The handler may run between two instructions of the program, so the flag has the type the
// language lets a handler write.
volatile std::sig_atomic_t noted = 0;
extern "C" void OnStopSignal(int signal) { noted = signal; }
// Empty on purpose: a signal with a handler makes a blocking call return with EINTR, while an
// ignored one would not.
extern "C" void OnWake(int) {}

// Slots 0 to 2 belong to kStopSignals, 3 to SIGPIPE and 4 to kWakeSignal; constructor and
// destructor must agree on this. A second StopSignals alive at once would overwrite the handlers
// saved here.
struct sigaction before[std::size(kStopSignals) + 2];
}  // namespace

std::unique_ptr<DeviceAccess> DeviceAccessUnder(const std::string& root, std::string&)
{
    return std::make_unique<LinuxDeviceAccess>(root.c_str());
}

std::string DeviceKind(const char* path)
{
    char what[256];
    switch (LinuxDeviceAccess::KindOf(path, what, sizeof what)) {
    case LinuxDeviceAccess::Kind::kKernelDriver:
        return "kernel driver";
    case LinuxDeviceAccess::Kind::kDriverInUserSpace:
        return "driver in user space, such as adc-card-driverd";
    default:
        return what;
    }
}

std::string SystemErrorText(int code) { return std::strerror(code); }

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

// Without SA_RESTART: the call a signal arrives in returns, so that the thread
// in it can look at what was asked.
StopSignals::StopSignals()
{
    noted = 0;
    struct sigaction stop = {};
    stop.sa_handler = OnStopSignal;
    sigemptyset(&stop.sa_mask);
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) ::sigaction(kStopSignals[i], &stop, &before[i]);
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &before[std::size(kStopSignals)]);
    struct sigaction wake = {};
    wake.sa_handler = OnWake;
    sigemptyset(&wake.sa_mask);
    ::sigaction(kWakeSignal, &wake, &before[std::size(kStopSignals) + 1]);
}

StopSignals::~StopSignals()
{
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
        ::sigaction(kStopSignals[i], &before[i], nullptr);
    ::sigaction(SIGPIPE, &before[std::size(kStopSignals)], nullptr);
    ::sigaction(kWakeSignal, &before[std::size(kStopSignals) + 1], nullptr);
}

int StopSignals::Noted() { return noted; }

struct ThreadWake::State {
    std::atomic<bool> registered{false};
    pthread_t thread{};
};

ThreadWake::ThreadWake() : state_(std::make_unique<State>()) {}
ThreadWake::~ThreadWake() = default;

void ThreadWake::Register()
{
    // Stored before the flag is set, so a Wake() that sees registered also sees a complete thread
    // id.
    state_->thread = ::pthread_self();
    state_->registered = true;
}

void ThreadWake::Wake()
{
    if (state_->registered) ::pthread_kill(state_->thread, kWakeSignal);
}

std::FILE* CreateNewFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        // close() and unlink() may change errno, and the caller is to see why fdopen() failed.
        const int error = errno;
        ::close(fd);
        ::unlink(path.c_str());
        errno = error;
    }
    return file;
}

void ReserveStandardStreams()
{
    // Read-only: a write to it fails (EBADF), as it would to the closed stream.
    for (int fd = 0; fd <= 2; ++fd)
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            const int held = ::open("/dev/null", O_RDONLY);
            // open() returns the lowest free number, so held is normally fd itself and must then
            // stay open.
            if (held >= 0 && held != fd) {
                ::dup2(held, fd);
                ::close(held);
            }
        }
}

int CloseStandardOutput()
{
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) return errno ? errno : EIO;
    if (::close(STDOUT_FILENO) != 0) return errno;
    return 0;
}

void StandardOutputIsBinary() {}

}  // namespace adctools
