#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstring>

#include "LinuxDeviceAccess.h"
#include "ToolPlatform.h"

namespace adctools {

namespace {
constexpr long kFuseMagic = 0x65735546;
}

std::unique_ptr<DeviceAccess> DeviceAccessUnder(const std::string& root, std::string&)
{
    return std::make_unique<LinuxDeviceAccess>(root.c_str());
}

std::string DeviceKind(const char* path)
{
    struct stat st;
    if (::stat(path, &st) != 0) return "gone";
    if (S_ISCHR(st.st_mode)) return "kernel driver";
    struct statfs fs;
    if (::statfs(path, &fs) == 0 && fs.f_type == kFuseMagic)
        return "driver in user space, such as adc-card-driverd";
    return "plain file, no driver";
}

std::string SystemErrorText(int code) { return std::strerror(code); }

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

}  // namespace adctools
