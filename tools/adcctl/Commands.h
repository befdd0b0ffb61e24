#pragma once
// adcctl's commands, each in a file of its own; each answers its exit status
// and throws UsageError for a line its command cannot take.

#include <ostream>

#include "Adcctl.h"
#include "AdcctlOptions.h"
#include "CommandWatch.h"

namespace adctools {

int Acquire(const Options& o, std::ostream& out, std::ostream& err, Run& run);
int Temperature(const Options& o, std::ostream& out, std::ostream& err, Run& run);
int Io(const Options& o, std::ostream& out, std::ostream& err, Run& run);
int List(const Options& o, std::ostream& out, std::ostream& err, Run& run);

}  // namespace adctools
