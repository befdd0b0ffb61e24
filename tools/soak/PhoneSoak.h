#pragma once
#include <string>

#include "Soak.h"

namespace adctools {

// Read All passes on the panel plug-in at `pluginPath` against the in-process phone.
bool SoakPhone(const SoakOptions& options, const std::string& pluginPath);
// ADC.so beside the running program.
std::string DefaultPluginPath();

}  // namespace adctools
