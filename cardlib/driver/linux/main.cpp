// adc-card-driverd: serves the simulated WDM card as the device file an unchanged
// application finds, so that every request travels through the kernel.

#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "AdcDriverContract.h"
#include "CardFilesystem.h"
#include "DriverCore.h"

namespace {

constexpr long kFuseMagic = 0x65735546;
// Exit statuses: 0 served and stopped, 1 could not start, 2 bad command line,
// 3 FUSE could not mount (a machine without usable FUSE).
constexpr int kExitMountFailed = 3;

void Usage(std::FILE* to)
{
    std::fprintf(to,
                 "usage: adc-card-driverd [--root DIR] [--ready-fd FD] [--seed N] [--allow-other]\n"
                 "                        [--command CMD]...\n"
                 "\n"
                 "Serves the simulated WDM card as DIR/%s/0 (DIR defaults to %s)\n"
                 "until SIGINT or SIGTERM. The world side is DIR/control: write a command, read\n"
                 "the answer; reading it alone shows the card's state.\n"
                 "\n"
                 "  --root DIR      where to mount; created if missing and then removed at exit\n"
                 "  --ready-fd FD   write \"ready\" to FD once the device file is there\n"
                 "  --seed N        the seed of the card's data (default 1)\n"
                 "  --allow-other   let every user reach the card (needs root or user_allow_other)\n"
                 "  --command CMD   a world-side command to run before serving (repeatable)\n"
                 "\n"
                 "Exit status: 0 served and stopped, 1 could not start, 2 bad command line,\n"
                 "3 FUSE could not mount here.\n"
                 "\n"
                 "World-side commands:\n"
                 "%s",
                 ADC_INTERFACE_DIR, ADC_DEVICE_ROOT, adccard::DriverCore::Help());
}

bool ParseFd(const char* s, int& fd)
{
    const char* end = s + std::strlen(s);
    const auto [p, ec] = std::from_chars(s, end, fd);
    return ec == std::errc{} && p == end && fd >= 0;
}

}  // namespace

int main(int argc, char** argv)
{
    adccard::CardFilesystemOptions options;
    options.root = ADC_DEVICE_ROOT;
    std::vector<std::string> commands;
    std::uint32_t seed = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (a == "--help" || a == "-h") {
            Usage(stdout);
            return 0;
        } else if (a == "--root" && hasValue) {
            options.root = argv[++i];
        } else if (a == "--ready-fd" && hasValue) {
            if (!ParseFd(argv[++i], options.readyFd)) {
                std::fprintf(stderr, "adc-card-driverd: --ready-fd needs a descriptor number\n");
                return 2;
            }
        } else if (a == "--seed" && hasValue) {
            const char* s = argv[++i];
            const char* end = s + std::strlen(s);
            const auto [p, ec] = std::from_chars(s, end, seed);
            if (ec != std::errc{} || p != end) {
                std::fprintf(stderr, "adc-card-driverd: --seed needs a number\n");
                return 2;
            }
        } else if (a == "--allow-other") {
            options.allowOther = true;
        } else if (a == "--command" && hasValue) {
            commands.emplace_back(argv[++i]);
        } else {
            std::fprintf(stderr, "adc-card-driverd: unexpected argument '%s'\n\n", a.c_str());
            Usage(stderr);
            return 2;
        }
    }
    while (options.root.size() > 1 && options.root.back() == '/') options.root.pop_back();

    adccard::DriverCore core(seed);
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
    }

    std::string error;
    const adccard::ServeResult result = adccard::ServeCard(core, options, error);
    if (created) ::rmdir(options.root.c_str());
    if (result != adccard::ServeResult::Served) {
        std::fprintf(stderr, "adc-card-driverd: %s\n", error.c_str());
        return result == adccard::ServeResult::MountFailed ? kExitMountFailed : 1;
    }
    return 0;
}
