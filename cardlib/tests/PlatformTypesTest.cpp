// The card library's public types must have the layout of the 32-bit original on
// every platform: 32-bit card words, and a device interface class identifier laid
// out like the platform's own, so it can be handed to the system unchanged.
#include <cstddef>
#include <type_traits>

#include <gtest/gtest.h>

#include "AdcTypes.h"
#include "CADC.h"
#include "CADIO.h"

TEST(PlatformTypes, CardWordsAreThirtyTwoBitsWide)
{
    EXPECT_EQ(sizeof(adc_long), 4u);
    EXPECT_EQ(sizeof(adc_ulong), 4u);
    EXPECT_LT(adc_long{-1}, 0);
    EXPECT_EQ(adc_ulong{0} - 1u, 0xFFFFFFFFu);
}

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

// Each object owns its device handle, read buffer or backend object alone.
TEST(PlatformTypes, TheFacadeAndTheWdmBackendAreNotCopied)
{
    EXPECT_FALSE(std::is_copy_constructible_v<CADC>);
    EXPECT_FALSE(std::is_copy_assignable_v<CADC>);
    EXPECT_FALSE(std::is_copy_constructible_v<CADIO>);
    EXPECT_FALSE(std::is_copy_assignable_v<CADIO>);
    EXPECT_TRUE(std::has_virtual_destructor_v<CADIO>);
}
