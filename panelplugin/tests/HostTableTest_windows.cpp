// In the 32-bit Windows build a function table entry is four bytes, so the
// table the plug-in keeps is exactly the host's 692 bytes and entry 54 sits at
// bytes 216 to 219.
#include <gtest/gtest.h>

#include "HostInterface.h"

TEST(WindowsHostTable, EntriesAreFourBytesAndTheTableIs692)
{
    EXPECT_EQ(sizeof(adcpanel::HostFunction), 4u);
    EXPECT_EQ(adcpanel::FuncInterfaceBytes, 692u);
    EXPECT_EQ(54 * sizeof(adcpanel::HostFunction), 216u);
}
