#include "SessionRig.h"

namespace adccardtest {

// The kernel-mode driver's card is tested by the card library's own suites; the
// session meets it as any device platform, which the Linux build tests.
std::vector<RigKind> SessionRigs() { return {{"InProcess", MakeInProcessRig}}; }

}  // namespace adccardtest
