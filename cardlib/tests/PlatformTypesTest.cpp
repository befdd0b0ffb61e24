// The device interface class identifier is laid out like the platform's own, so
// it can be handed to the system unchanged.
#include <cstddef>

#include <gtest/gtest.h>

#include "AdcTypes.h"
#include "CADIO.h"

namespace adccardtest {
namespace {

TEST(PlatformTypes, InterfaceClassIdentifierHasTheSystemLayout)
{
    EXPECT_EQ(sizeof(AdcGuid), 16u);
    EXPECT_EQ(offsetof(AdcGuid, Data1), 0u);
    EXPECT_EQ(offsetof(AdcGuid, Data2), 4u);
    EXPECT_EQ(offsetof(AdcGuid, Data3), 6u);
    EXPECT_EQ(offsetof(AdcGuid, Data4), 8u);

    const unsigned char expected[16] = {0x67, 0xE8, 0x79, 0x3D, 0xAA, 0x86, 0x71, 0x43,
                                        0x9E, 0x52, 0x41, 0xAE, 0x8E, 0xC5, 0xA1, 0x77};
    const auto* bytes = reinterpret_cast<const unsigned char*>(&kAdcCardInterface);
    for (std::size_t i = 0; i < sizeof expected; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bytes[i], expected[i]);
    }
}

}  // namespace
}  // namespace adccardtest
