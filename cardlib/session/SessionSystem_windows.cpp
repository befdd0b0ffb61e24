/*
 * Does the session's system work through the Win32 API. A thread registers a duplicated handle of
 * itself, another thread uses that handle to cancel its blocked I/O, and the destructor closes it.
 * The remaining functions mostly give fixed answers, since there is no fork, completion descriptor
 * or device folder here.
 */
#include <windows.h>

#include <atomic>

#include "SessionSystem.h"

namespace adccard::session {

struct ThreadInterrupter::State {
    HANDLE thread = nullptr;
    std::atomic<bool> registered{false};
};

ThreadInterrupter::ThreadInterrupter() : state_(std::make_unique<State>()) {}

ThreadInterrupter::~ThreadInterrupter()
{
    if (state_->thread) CloseHandle(state_->thread);
}

// A real handle of the thread (GetCurrentThread() names whichever thread asks).
void ThreadInterrupter::Register()
{
    HANDLE own = nullptr;
    if (DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &own, 0, FALSE,
                        DUPLICATE_SAME_ACCESS)) {
        state_->thread = own;
        // Set after the handle is stored, so a thread that sees the flag also sees the handle.
        state_->registered = true;
    }
}

void ThreadInterrupter::Allow() {}
void ThreadInterrupter::Block() {}

void ThreadInterrupter::Interrupt()
{
    // Does nothing until Register() has succeeded.
    if (state_->registered) CancelSynchronousIo(state_->thread);
}

// Windows has no fork().
std::uint64_t ProcessGeneration() noexcept { return 0; }

long long ProcessId() noexcept { return static_cast<long long>(GetCurrentProcessId()); }

CompletionEvent::CompletionEvent() = default;
CompletionEvent::~CompletionEvent() = default;
// Never sets watched_, so Signal() never gets as far as Write().
int CompletionEvent::Descriptor() const noexcept { return -1; }
void CompletionEvent::Write() const noexcept {}

std::unique_ptr<DeviceAccess> DeviceAccessIn(const std::string&, std::string& why)
{
    why = "dir: names a folder of cards, and Windows finds its cards through the setup API";
    return nullptr;
}

std::string ServedBy(const char*) { return "device interface of the card's driver"; }

long long HolderOf(const char*) { return 0; }

const char* PortAccessAdvice() noexcept
{
    return "direct port access needs a system that lets programs use the machine's I/O ports";
}

}  // namespace adccard::session
