#pragma once
// The soak: many acquisition cycles on every simulated card (and, when built with
// the panel, many Read All passes on the in-process phone), with the process's
// memory, file descriptors and mounts compared between a warm-up and the end.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace adctools {

struct ProcessSample {
    long rssKiB = -1;
    long hwmKiB = -1;
    int fds = -1;
};

// VmRSS and VmHWM and the open descriptors of a process (0: this one).
ProcessSample SampleProcess(int pid = 0);
// Mounts at `root` or below it, as this process sees them.
int MountsUnder(const std::string& root);

struct SoakOptions {
    std::uint64_t cycles = 100000;  // acquisition cycles per card
    std::uint64_t passes = 100000;  // Read All passes on the phone
    long boundKiB = 1024;           // growth allowed after the warm-up
    std::vector<std::string> cards = {"wdm", "isa", "legacy", "driver", "phone"};
    // The phone part, where the build has it.
    std::function<bool(const SoakOptions&)> phone;
};

// 0 when every part held; 1 when one failed; 2 for a bad part name.
int RunSoak(const SoakOptions& options);

}  // namespace adctools
