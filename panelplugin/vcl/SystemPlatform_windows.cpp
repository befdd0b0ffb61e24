// The toolkit's system seam on Windows.
#include <windows.h>

#include "SystemPlatform.h"

namespace vcl::platform {

namespace {

std::string ModulePath(HMODULE module)
{
    char buffer[MAX_PATH + 1];
    const DWORD n = GetModuleFileNameA(module, buffer, sizeof buffer);
    // n == size means the path was cut short.
    if (n == 0 || n >= sizeof buffer) return {};
    return std::string(buffer, n);
}

}  // namespace

std::string ExecutableFileName() { return ModulePath(nullptr); }

std::string ModuleFileName(const void* moduleInstance)
{
    // A null handle passes through unchanged, and GetModuleFileNameA then names the executable.
    return ModulePath(static_cast<HMODULE>(const_cast<void*>(moduleInstance)));
}

int LastErrorCode() { return static_cast<int>(GetLastError()); }

std::string ErrorCodeText(int errorCode)
{
    char* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the buffer
    // argument, hence the cast of &text. IGNORE_INSERTS leaves placeholders such as %1 as they
    // are, since no arguments are supplied.
    const DWORD n =
        FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                           FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                       nullptr, static_cast<DWORD>(errorCode), 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string result = n != 0 && text != nullptr ? std::string(text, n) : std::string();
    // The system allocated this buffer, so LocalFree releases it, and only after result holds its
    // copy.
    if (text != nullptr) LocalFree(text);
    return result;
}

MessageBoxResult ShowSystemMessageBox(const std::string& text, const std::string& caption,
                                      std::uint32_t style)
{
    switch (MessageBoxA(nullptr, text.c_str(), caption.c_str(), style)) {
    case IDOK:
        return MessageBoxResult::Ok;
    case IDCANCEL:
        return MessageBoxResult::Cancel;
    case IDYES:
        return MessageBoxResult::Yes;
    case IDNO:
        return MessageBoxResult::No;
    // MessageBoxA returns 0 when it fails; that and buttons without a case here, such as Retry,
    // become None.
    default:
        return MessageBoxResult::None;
    }
}

}  // namespace vcl::platform
