// The port-I/O unit: refusals of the port space become AdcPortRefused.

#include <gtest/gtest.h>

#include "PortIo.h"
#include "PortTestSupport.h"
#include "SimPortSpace.h"

namespace adccardtest {
namespace {

// Runs PortIo over a simulated port space and checks both outcomes: an accepted access is logged
// with its port, direction and value, and a refused one surfaces as an exception carrying port and
// direction.
TEST(PortIo, PassesAcceptedAccessesThrough)
{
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

TEST(PortIo, LinuxOnlyRefusedAccessThrowsWithPortAndDirection)
{
    if (kTestsOnWindows) GTEST_SKIP() << "AdcPortRefused never leaves the library on Windows";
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
    // Accesses are numbered from 0 over the life of the space, and the refused write counted as
    // number 0, so the read below is number 1.
    space.RefuseAccess(1);
    try {
        io.In(0x2A5);
        FAIL() << "no exception";
    } catch (const AdcPortRefused& e) {
        EXPECT_EQ(e.Port(), 0x2A5);
        EXPECT_FALSE(e.IsWrite());
    }
    // Access number 2 was not marked, so the same write now passes.
    EXPECT_NO_THROW(io.Out(0x2A4, 1));
}

}  // namespace
}  // namespace adccardtest
