#pragma once
// The command line of adc-card-driverd.

#include <cstdint>
#include <string>
#include <vector>

#include "AdcDriverContract.h"
#include "CardFilesystem.h"

namespace adccard {

struct DriverOptions {
    CardFilesystemOptions filesystem{ADC_DEVICE_ROOT};
    std::uint32_t seed = 1;             // of the card's data
    std::vector<std::string> commands;  // world-side commands to run before serving, in order
    bool allowNonEmpty = false;         // mount over a folder that holds files, hiding them
    bool help = false;
    bool version = false;
};

// False with `error` set for an unknown word, a missing or bad value.
bool ParseDriverOptions(int argc, const char* const* argv, DriverOptions& options, std::string& error);

// The text of --help, with every world-side command.
std::string DriverHelp();

// What a usage error shows after its message.
std::string DriverUsage();

}  // namespace adccard
