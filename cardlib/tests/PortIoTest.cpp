// The port-I/O unit: refusals of the port space become AdcPortRefused, and the
// machine's port space refuses, by status, when the process may not use ports.

#include <gtest/gtest.h>

#include <thread>

#include "CADIO1.h"
#include "CADIO2.h"
#include "HardwarePortSpace.h"
#include "PortIo.h"
#include "PortTestSupport.h"
#include "SimPortSpace.h"

TEST(PortIo, PassesAcceptedAccessesThrough) {
    SimPortSpace space;
    space.SetLogging(true);
    PortIo io(space);
    io.Out(0x300, 0x5A);
    EXPECT_EQ(io.In(0x301), 0xFF);  // nothing attached
    ASSERT_EQ(space.Log().size(), 2u);
    EXPECT_TRUE(space.Log()[0].write);
    EXPECT_EQ(space.Log()[0].port, 0x300);
    EXPECT_EQ(space.Log()[0].value, 0x5A);
}

TEST(PortIo, RefusedAccessThrowsWithPortAndDirection) {
    SimPortSpace space;
    PortIo io(space);
    space.RefuseAccess(0);
    try {
        io.Out(0x2A4, 1);
        FAIL() << "no exception";
    } catch (const AdcPortRefused& e) {
        EXPECT_EQ(e.Port(), 0x2A4);
        EXPECT_TRUE(e.IsWrite());
        EXPECT_NE(std::string(e.what()).find("write"), std::string::npos);
    }
    space.RefuseAccess(1);
    try {
        io.In(0x2A5);
        FAIL() << "no exception";
    } catch (const AdcPortRefused& e) {
        EXPECT_EQ(e.Port(), 0x2A5);
        EXPECT_FALSE(e.IsWrite());
    }
    EXPECT_NO_THROW(io.Out(0x2A4, 1));
}

namespace {

// Exit codes of the child: 0 when everything held.
enum ChildResult { kOk = 0, kAccepted = 10, kValueChanged, kNoThrow, kWrongPort, kWindowGranted };

}  // namespace

TEST(HardwarePortSpace, RefusesWithoutPortRightsAndNeverExecutesTheInstruction) {
    const int result = RunWithoutPortRights([] {
        HardwarePortSpace ports;
        if (ports.Request(0x240, 28)) return int{kWindowGranted};
        if (ports.Request(0xFFF0, 28)) return int{kWindowGranted};  // a window split at 0xFFFF
        std::uint8_t value = 0xA5;
        if (ports.In(0x240, value)) return int{kAccepted};
        if (value != 0xA5) return int{kValueChanged};
        if (ports.Out(0x240, 1)) return int{kAccepted};
        if (ports.Out(0xFFFF, 1)) return int{kAccepted};
        return int{kOk};
    });
    EXPECT_EQ(result, kOk);
}

TEST(HardwarePortSpace, EveryThreadAsksForItself) {
    const int result = RunWithoutPortRights([] {
        HardwarePortSpace ports;
        std::uint8_t value = 0;
        if (ports.In(0x240, value)) return int{kAccepted};
        int other = kOk;
        std::thread([&] {
            if (ports.Request(0x240, 28) || ports.Out(0x241, 1)) other = kAccepted;
        }).join();
        return other;
    });
    EXPECT_EQ(result, kOk);
}

TEST(HardwarePortSpace, BackendsReceiveTheRefusalAsAdcPortRefused) {
    const int result = RunWithoutPortRights([] {
        HardwarePortSpace ports;
        CADIO2 isa(ports);
        isa.AD_Set_Port(0x300);
        try {
            isa.AD_Sam_Start();
            return int{kNoThrow};
        } catch (const AdcPortRefused& e) {
            if (e.Port() != 0x300) return int{kWrongPort};
        }
        CADIO1 legacy(ports);
        try {
            legacy.SysInit(0x280);
            return int{kNoThrow};
        } catch (const AdcPortRefused& e) {
            if (e.Port() != 0x280) return int{kWrongPort};
        }
        return int{kOk};
    });
    EXPECT_EQ(result, kOk);
}
