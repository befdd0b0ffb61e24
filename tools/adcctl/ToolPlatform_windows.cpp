/*
 * Implements the tool's operating system calls with the Win32 API and the C runtime. Stop signals
 * set a flag that Noted() returns, and ThreadWake cancels the blocking I/O of the one thread that
 * registered. Where Windows has no counterpart, such as a folder of cards, the function reports
 * that or does nothing.
 */
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>

#include "ToolPlatform.h"

namespace adctools {

namespace {
volatile std::sig_atomic_t noted = 0;
extern "C" void OnStopSignal(int signal) { noted = signal; }
void (*beforeInt)(int) = nullptr;
void (*beforeTerm)(int) = nullptr;
}  // namespace

std::unique_ptr<DeviceAccess> DeviceAccessUnder(const std::string&, std::string& why)
{
    why = "--device-root names a folder of cards, and Windows finds its cards through the setup API";
    return nullptr;
}

std::string DeviceKind(const char*) { return "device interface of the card's driver"; }

std::string SystemErrorText(int code)
{
    char text[256] = {};
    // Returns the length written, or 0 when the system has no text for the code; s is then empty
    // and the number is shown instead.
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                   static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
    std::string s(text, n);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == '.')) s.pop_back();
    if (s.empty()) s = "system error " + std::to_string(code);
    return s;
}

bool StandardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

StopSignals::StopSignals()
{
    noted = 0;
    // std::signal returns the handler it replaces, which the destructor puts back.
    beforeInt = std::signal(SIGINT, OnStopSignal);
    beforeTerm = std::signal(SIGTERM, OnStopSignal);
}

StopSignals::~StopSignals()
{
    std::signal(SIGINT, beforeInt);
    std::signal(SIGTERM, beforeTerm);
}

int StopSignals::Noted() { return noted; }

struct ThreadWake::State {
    std::atomic<HANDLE> thread{nullptr};
};

ThreadWake::ThreadWake() : state_(std::make_unique<State>()) {}

ThreadWake::~ThreadWake()
{
    // The handle is the duplicate Register() made, so it is this object's to close.
    if (HANDLE h = state_->thread.load()) CloseHandle(h);
}

void ThreadWake::Register()
{
    HANDLE h = nullptr;
    // GetCurrentThread() gives a pseudo handle that means whichever thread uses it, so Wake()
    // would aim at its own caller. The duplicate names this thread from everywhere. If it fails,
    // thread stays null and Wake() does nothing.
    if (DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &h, 0, FALSE,
                        DUPLICATE_SAME_ACCESS))
        state_->thread = h;
}

// Cancels the thread's synchronous I/O (a DeviceIoControl, a WriteFile).
void ThreadWake::Wake()
{
    if (HANDLE h = state_->thread.load()) CancelSynchronousIo(h);
}

std::FILE* CreateNewFile(const std::string& path)
{
    const int fd = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    std::FILE* file = _fdopen(fd, "wb");
    if (!file) _close(fd);
    return file;
}

void ReserveStandardStreams() {}

int CloseStandardOutput()
{
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) return errno ? errno : EIO;
    return 0;
}

void StandardOutputIsBinary() { _setmode(_fileno(stdout), _O_BINARY); }

}  // namespace adctools
