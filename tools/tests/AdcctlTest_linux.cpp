// adcctl on a machine that refuses the port cards' ports (Linux).

#include <gtest/gtest.h>

#include <string>

#include "AdcctlRun.h"
#include "PortRights_linux.h"

using namespace adctools;
using adctoolstest::Adcctl;
using adctoolstest::RunResult;

namespace {

TEST(AdcctlLinux, ARefusedPortAccessSaysWhyAndWhatToDo)
{
    // Each check returns its own number, so a failing result tells which one it was: 12 means the
    // message never mentioned root.
    const int result = adccardtest::RunWithoutPortRights([] {
        for (const char* card : {"isa", "legacy"}) {
            const RunResult r = Adcctl({"acquire", "--card", card, "--port", "0x300", "--system"});
            if (r.status != kExitCardError) return 10;
            // Only the first port is matched, 0x300 padded to four digits; the end of the range is
            // left open.
            if (r.err.find("refused access to I/O ports 0x0300-") == std::string::npos) return 11;
            if (r.err.find("root") == std::string::npos) return 12;
            if (r.err.find("CAP_SYS_RAWIO") == std::string::npos) return 13;
        }
        return 0;
    });
    EXPECT_EQ(0, result);
}

}  // namespace
