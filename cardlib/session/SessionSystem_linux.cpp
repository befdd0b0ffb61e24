#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>

#include "LinuxDeviceAccess.h"
#include "SessionSystem.h"

namespace adccard::session {

namespace {

// The driver answers a request whose caller a signal interrupted with EINTR. The
// signal is one nothing else uses and whose default is to be ignored, so a stray
// one ends nothing.
constexpr int kInterruptSignal = SIGURG;

extern "C" void OnInterrupt(int) {}

// A handler that does nothing, so that the signal interrupts the call it meets;
// a program's own handler, where it has one, does the same and is kept.
void InstallHandlerOnce()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {};
        if (::sigaction(kInterruptSignal, nullptr, &current) != 0) return;
        const bool programs = (current.sa_flags & SA_SIGINFO)
                                  ? current.sa_sigaction != nullptr
                                  : current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN;
        if (programs) return;
        struct sigaction interrupt {};
        interrupt.sa_handler = OnInterrupt;
        sigemptyset(&interrupt.sa_mask);
        ::sigaction(kInterruptSignal, &interrupt, nullptr);
    });
}

void Mask(int how)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, kInterruptSignal);
    ::pthread_sigmask(how, &set, nullptr);
}

std::atomic<std::uint64_t> generation{0};

extern "C" void OnForkChild() { generation.fetch_add(1, std::memory_order_relaxed); }

}  // namespace

struct ThreadInterrupter::State {
    pthread_t thread{};
    std::atomic<bool> registered{false};
};

ThreadInterrupter::ThreadInterrupter() : state_(std::make_unique<State>()) { InstallHandlerOnce(); }
ThreadInterrupter::~ThreadInterrupter() = default;

void ThreadInterrupter::Register()
{
    Mask(SIG_BLOCK);
    state_->thread = ::pthread_self();
    state_->registered = true;
}

void ThreadInterrupter::Allow() { Mask(SIG_UNBLOCK); }
void ThreadInterrupter::Block() { Mask(SIG_BLOCK); }

void ThreadInterrupter::Interrupt()
{
    if (state_->registered) ::pthread_kill(state_->thread, kInterruptSignal);
}

std::uint64_t ProcessGeneration() noexcept
{
    static const bool registered = ::pthread_atfork(nullptr, nullptr, OnForkChild) == 0;
    (void)registered;
    return generation.load(std::memory_order_relaxed);
}

long long ProcessId() noexcept { return ::getpid(); }

CompletionEvent::CompletionEvent() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

CompletionEvent::~CompletionEvent()
{
    if (fd_ >= 0) ::close(fd_);
}

int CompletionEvent::Descriptor() const noexcept
{
    if (fd_ >= 0 && !watched_.exchange(true, std::memory_order_acq_rel)) Write();
    return fd_;
}

void CompletionEvent::Write() const noexcept
{
    if (fd_ < 0) return;
    const std::uint64_t one = 1;
    // A full counter is readable all the same.
    while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {}
}

std::unique_ptr<DeviceAccess> DeviceAccessIn(const std::string& folder, std::string&)
{
    return std::make_unique<LinuxDeviceAccess>(folder.c_str());
}

std::string ServedBy(const char* path)
{
    char what[256];
    LinuxDeviceAccess::KindOf(path, what, sizeof what);
    return what;
}

long long HolderOf(const char* path) { return LinuxDeviceAccess::HolderOf(path); }

const char* PortAccessAdvice() noexcept
{
    return "direct port access needs root (CAP_SYS_RAWIO) on an x86 kernel built with I/O port access "
           "(ioperm)";
}

}  // namespace adccard::session
