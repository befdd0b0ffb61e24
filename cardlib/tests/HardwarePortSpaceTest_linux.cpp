// The hardware port space on Linux, in a child process without port rights.
#include <gtest/gtest.h>

#include <thread>

#include "AdcPlatform.h"
#include "CADC.h"
#include "CADIO1.h"
#include "CADIO2.h"
#include "HardwarePortSpace.h"
#include "PortRights_linux.h"
#include "PortIo.h"
#include "SimWdmCard.h"

namespace adccardtest {
namespace {

// Exit codes of the child: 0 when everything held.
enum ChildResult { kOk = 0, kAccepted = 10, kValueChanged, kNoThrow, kWrongPort, kWindowGranted };

// On Linux a port instruction executed without rights raises SIGSEGV, so a child that gets as far
// as returning kOk has had its accesses turned down before the instruction ran.
TEST(HardwarePortSpace, RefusesWithoutPortRightsAndNeverExecutesTheInstruction)
{
    const int result = RunWithoutPortRights([] {
        HardwarePortSpace ports;
        // The braces turn the enumerator into an int: the lambda has no declared return type, so
        // its return statements must agree on one.
        if (ports.Request(0x240, 28)) return int{kWindowGranted};
        // From 0xFFF0, 28 ports are 16 up to 0xFFFF and 12 past the end of the 16-bit port range.
        if (ports.Request(0xFFF0, 28)) return int{kWindowGranted};  // a window split at 0xFFFF
        // The preset shows whether a refused In leaves the caller's variable alone.
        std::uint8_t value = 0xA5;
        if (ports.In(0x240, value)) return int{kAccepted};
        if (value != 0xA5) return int{kValueChanged};
        if (ports.Out(0x240, 1)) return int{kAccepted};
        if (ports.Out(0xFFFF, 1)) return int{kAccepted};
        return int{kOk};
    });
    EXPECT_EQ(result, kOk);
}

// Linux keeps port permissions per thread, so the answer the first thread got must not stand for
// the second one, though both use the same object.
TEST(HardwarePortSpace, EveryThreadAsksForItself)
{
    const int result = RunWithoutPortRights([] {
        HardwarePortSpace ports;
        std::uint8_t value = 0;
        if (ports.In(0x240, value)) return int{kAccepted};
        int other = kOk;
        std::thread([&] {
            // Out is reached after a refused Request, so both calls must refuse for the result to
            // stay kOk. The join orders this write before the read of other.
            if (ports.Request(0x240, 28) || ports.Out(0x241, 1)) other = kAccepted;
        }).join();
        return other;
    });
    EXPECT_EQ(result, kOk);
}

TEST(HardwarePortSpace, BackendsReceiveTheRefusalAsAdcPortRefused)
{
    const int result = RunWithoutPortRights([] {
        HardwarePortSpace ports;
        CADIO2 isa(ports);
        // Setting the port stands outside the try block: the refusal is expected from the first
        // access in AD_Sam_Start, carrying 0x300.
        isa.AD_Set_Port(0x300);
        try {
            isa.AD_Sam_Start();
            return int{kNoThrow};
        } catch (const AdcPortRefused& e) {
            if (e.Port() != 0x300) return int{kWrongPort};
        }
        CADIO1 legacy(ports);
        try {
            // Here the base arrives with the call that first touches the ports, so the refusal
            // must name 0x280.
            legacy.SysInit(0x280);
            return int{kNoThrow};
        } catch (const AdcPortRefused& e) {
            if (e.Port() != 0x280) return int{kWrongPort};
        }
        return int{kOk};
    });
    EXPECT_EQ(result, kOk);
}

// The machine's own ports, in a process that may not use them: the refusal comes
// back as the facade's code and the process goes on.
TEST(PortFacadeOnHardware, ARefusedPortAccessGives103AndTheObjectStaysUsable)
{
    // Each step has its own code, so the exit status names the step that failed; this kOk hides
    // the one at namespace scope.
    enum {
        kOk = 0,
        kIsaStart = 10,
        kLegacyStart,
        kPoll,
        kRead,
        kConfig,
        kTem,
        kWdmStart,
        kSystemIsa,
        kSystemLegacy
    };
    const int result = RunWithoutPortRights([] {
        SimWdmCard wdm;
        HardwarePortSpace hardware;
        AdcPlatform platform(wdm.Driver(), hardware);
        CADC adc(platform);
        if (adc.ADStart(0, 200, 1, 0x240, 302) != 103) return int{kIsaStart};
        if (adc.IsAcqOver() != 0) return int{kPoll};
        if (adc.ADConfig(0, 0x240, 302) != 103) return int{kConfig};
        float tem = 1.0f;
        // The preset 1.0 would show a failed reading that still wrote its result.
        if (adc.ReadTem(tem, 201) != 102 || tem != 1.0f) return int{kTem};
        if (adc.ADStart(0, 200, 1, 0x280, 301) != 103) return int{kLegacyStart};
        adc_ulong d1[1], d2[1];
        if (adc.DataRead(d1, d2) != 101) return int{kRead};
        // The same object now starts card 303 through the simulated driver, which shows that the
        // refusals before it left nothing behind to block a later start.
        if (adc.ADStart(0, 200, 1, 0, 303) != 0) return int{kWdmStart};

        // The default platform uses the machine's ports as well.
        CADC system;
        if (system.ADStart(0, 200, 1, 0x240, 302) != 103) return int{kSystemIsa};
        if (system.ADStart(0, 200, 1, 0x280, 301) != 103) return int{kSystemLegacy};
        return int{kOk};
    });
    EXPECT_EQ(0, result);
}

}  // namespace
}  // namespace adccardtest
