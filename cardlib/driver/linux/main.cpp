// adc-card-driverd: serves the simulated WDM card as the device file an unchanged
// application finds, so that every request travels through the kernel.

#include <cstdio>
#include <string>
#include <vector>

#include "AdcDriverContract.h"
#include "CardFilesystem.h"
#include "DriverCore.h"
#include "DriverOptions.h"
#include "ProgramCommandLine.h"
#include "ServedFolder.h"

namespace {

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

    // Another driver may be starting at the same folder at this very moment: the
    // folder is claimed, and mounted, before any other driver may look at it.
    adccard::ServedFolder folder(options.root);
    std::string error;
    if (!folder.Claim(parsed.allowNonEmpty, error)) {
        std::fprintf(stderr, "adc-card-driverd: %s\n", error.c_str());
        return 1;
    }
    adccard::CardFilesystem filesystem(core, options);
    const adccard::ServeResult result = filesystem.Mount(error);
    if (result != adccard::ServeResult::Served) {
        folder.Leave();
        std::fprintf(stderr, "adc-card-driverd: %s\n", error.c_str());
        return result == adccard::ServeResult::MountFailed ? kExitMountFailed : 1;
    }
    folder.Unlock();
    filesystem.Serve();
    folder.Lock();
    filesystem.Unmount();
    folder.Leave();
    return 0;
}
