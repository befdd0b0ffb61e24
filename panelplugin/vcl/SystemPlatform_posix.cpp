// The toolkit's system seam on Linux.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "SystemPlatform.h"

namespace vcl::platform {

std::string ExecutableFileName()
{
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return {};
    return std::string(buffer, static_cast<std::size_t>(n));
}

std::string ModuleFileName(const void* moduleInstance)
{
    if (moduleInstance == nullptr) return ExecutableFileName();
    Dl_info info{};
    link_map* map = nullptr;
    if (dladdr1(moduleInstance, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) return {};
    // The executable's own entry, first in the chain, carries no usable path.
    if (map != nullptr && map->l_prev == nullptr) return ExecutableFileName();
    if (info.dli_fname == nullptr) return {};
    return info.dli_fname;
}

int LastErrorCode() { return errno; }

std::string ErrorCodeText(int errorCode)
{
    char buffer[256] = {};
    // The GNU form may return a static text instead of filling the buffer.
    const char* text = strerror_r(errorCode, buffer, sizeof buffer);
    return text != nullptr ? std::string(text) : std::string();
}

// Linux has no system message box.
MessageBoxResult ShowSystemMessageBox(const std::string&, const std::string&, std::uint32_t)
{
    return MessageBoxResult::None;
}

}  // namespace vcl::platform
