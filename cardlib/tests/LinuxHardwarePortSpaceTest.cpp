// The hardware port space on Linux, in a child process without port rights.
#include <gtest/gtest.h>

#include "CADIO1.h"
#include "CADIO2.h"
#include "HardwarePortSpace.h"
#include "LinuxPortRights.h"
#include "PortIo.h"

namespace {

// Exit codes of the child: 0 when everything held.
enum ChildResult { kOk = 0, kAccepted = 10, kValueChanged, kNoThrow, kWrongPort, kWindowGranted };

}  // namespace

// Inside the child each failed check returns its own exit code, since that code is what the parent
// compares with kOk. The first wrong answer decides the result.
TEST(HardwarePortSpace, RefusesWithoutPortRightsAndNeverExecutesTheInstruction) {
    const int result = RunWithoutPortRights([] {
        HardwarePortSpace ports;
        if (ports.Request(0x240, 28)) return int{kWindowGranted};
        if (ports.Request(0xFFF0, 28)) return int{kWindowGranted};  // a window split at 0xFFFF
        // The preset makes a write by a refused In visible: value must still be 0xA5 afterwards.
        std::uint8_t value = 0xA5;
        if (ports.In(0x240, value)) return int{kAccepted};
        if (value != 0xA5) return int{kValueChanged};
        if (ports.Out(0x240, 1)) return int{kAccepted};
        if (ports.Out(0xFFFF, 1)) return int{kAccepted};
        return int{kOk};
    });
    EXPECT_EQ(result, kOk);
}

TEST(HardwarePortSpace, BackendsReceiveTheRefusalAsAdcPortRefused) {
    const int result = RunWithoutPortRights([] {
        HardwarePortSpace ports;
        CADIO2 isa(ports);
        isa.AD_Set_Port(0x300);
        try {
            // AD_Set_Port stands outside the try block and must not throw; the refusal comes with
            // the start and names the base itself, 0x300.
            isa.AD_Sam_Start();
            return int{kNoThrow};
        } catch (const AdcPortRefused& e) {
            if (e.Port() != 0x300) return int{kWrongPort};
        }
        CADIO1 legacy(ports);
        try {
            // SysInit takes the base and drives it in one call, so the refusal comes from here and
            // names 0x280.
            legacy.SysInit(0x280);
            return int{kNoThrow};
        } catch (const AdcPortRefused& e) {
            if (e.Port() != 0x280) return int{kWrongPort};
        }
        return int{kOk};
    });
    EXPECT_EQ(result, kOk);
}
