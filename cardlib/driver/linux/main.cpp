// adc-card-driverd: serves the simulated WDM card as the device file an unchanged
// application finds, so that every request travels through the kernel.

#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "AdcDriverContract.h"
#include "CardFilesystem.h"
#include "DriverCore.h"
#include "DriverOptions.h"
#include "ProgramCommandLine.h"
#include "LeftFolders.h"

namespace {

constexpr long kFuseMagic = 0x65735546;
// Exit statuses: 0 served and stopped, 1 could not start, 2 bad command line,
// 3 FUSE could not mount (a machine without usable FUSE).
constexpr int kExitMountFailed = 3;

}  // namespace

int main(int argc, char** argv)
{
    adccard::DriverOptions parsed;
    std::string why;
    if (!adccard::ParseDriverOptions(argc, argv, parsed, why)) {
        std::fprintf(stderr, "adc-card-driverd: %s\n%s", why.c_str(), adccard::DriverUsage().c_str());
        return 2;
    }
    if (parsed.help || parsed.version) {
        std::fputs((parsed.help ? adccard::DriverHelp() : adccmdline::VersionLine("adc-card-driverd") + "\n")
                       .c_str(),
                   stdout);
        return 0;
    }
    adccard::CardFilesystemOptions& options = parsed.filesystem;
    const std::vector<std::string>& commands = parsed.commands;
    while (options.root.size() > 1 && options.root.back() == '/') options.root.pop_back();

    adccard::DriverCore core(parsed.seed);
    for (const auto& c : commands) {
        std::string answer;
        if (!core.Command(c, answer)) {
            std::fprintf(stderr, "adc-card-driverd: %s", answer.c_str());
            return 2;
        }
    }

    bool created = false;
    struct stat st;
    if (::stat(options.root.c_str(), &st) != 0) {
        if (errno == ENOTCONN) {
            std::fprintf(stderr,
                         "adc-card-driverd: %s is the mount of a driver that is gone; "
                         "remove it with: fusermount3 -uz %s\n",
                         options.root.c_str(), options.root.c_str());
            return 1;
        }
        if (errno != ENOENT || ::mkdir(options.root.c_str(), 0755) != 0) {
            std::fprintf(stderr, "adc-card-driverd: cannot create %s: %s\n", options.root.c_str(),
                         std::strerror(errno));
            return 1;
        }
        created = true;
        adccard::RememberMadeFolder(options.root);
    } else if (!S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "adc-card-driverd: %s is not a directory\n", options.root.c_str());
        return 1;
    } else {
        struct statfs fs;
        if (::statfs(options.root.c_str(), &fs) == 0 && fs.f_type == kFuseMagic) {
            std::fprintf(stderr, "adc-card-driverd: %s is already served by a FUSE filesystem\n",
                         options.root.c_str());
            return 1;
        }
        created = adccard::TakeOverLeftFolder(options.root);
    }

    std::string error;
    const adccard::ServeResult result = adccard::ServeCard(core, options, error);
    if (created) {
        ::rmdir(options.root.c_str());
        adccard::ForgetMadeFolder(options.root);
    }
    if (result != adccard::ServeResult::Served) {
        std::fprintf(stderr, "adc-card-driverd: %s\n", error.c_str());
        return result == adccard::ServeResult::MountFailed ? kExitMountFailed : 1;
    }
    return 0;
}
