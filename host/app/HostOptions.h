#pragma once
// The command line of adc-panel-host.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace adchost {

struct HostOptions {
    std::string port;  // serial line of a real phone; empty: the built-in phone simulator
    int baud = 115200;
    std::chrono::milliseconds timeout{5000};
    // How long the line must be quiet after an unanswered command before the next
    // goes out, for a phone that does not echo; unset: the timeout.
    std::optional<std::chrono::milliseconds> settle;
    std::string plugin;  // empty: ADC.so beside the executable
    // Unsolicited result codes of the phone's own, besides the standard ones.
    std::vector<std::string> unsolicited;
    bool headless = false;
    bool verbose = false;  // headless: also print every status line
    bool help = false;
    bool version = false;
};

// False with `error` set for an unknown option, a missing or bad value.
bool ParseHostOptions(int argc, const char* const* argv, HostOptions& options, std::string& error);

// The text of --help.
std::string HostHelp();

// What a usage error shows after its message.
std::string HostUsage();

}  // namespace adchost
