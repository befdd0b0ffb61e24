#pragma once
// The command line of phone-sim.

#include <chrono>
#include <string>

#include "PhoneModel.h"
#include "PhoneSchedule.h"

namespace adchost {

struct PhoneSimOptions {
    PhoneModel model;                    // with the faults and service answers asked for, in the order given
    std::chrono::milliseconds delay{0};  // before each answer
    PhoneSchedule schedule;              // command by command, over the rest
    bool help = false;
    bool version = false;
};

// False with `error` set for an unknown option, a missing or bad value.
bool ParsePhoneSimOptions(int argc, const char* const* argv, PhoneSimOptions& options, std::string& error);

// The text of --help.
std::string PhoneSimHelp();

// What a usage error shows after its message.
std::string PhoneSimUsage();

}  // namespace adchost
