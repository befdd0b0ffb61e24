// adc-card.dll exports its four classes with their members, under the names the
// compiler gives them, with `long` 32 bits wide as callers written for the
// original expect (the `l` and `m` in the names).
#include <gtest/gtest.h>
#include <windows.h>

namespace adccardtest {
namespace {

TEST(WindowsCardExports, TheFourClassesAndTheirMembersAreExported)
{
    HMODULE library = GetModuleHandleA("adc-card.dll");
    ASSERT_NE(library, nullptr) << "the test program links adc-card.dll";
    const char* const names[] = {
        "_ZN4CADCC1Ei",                     // CADC::CADC(int)
        "_ZN4CADCD1Ev",                     // CADC::~CADC()
        "_ZN4CADC7ADStartEcllii",           // CADC::ADStart(char, long, long, int, int)
        "_ZN4CADC8DataReadEPmS0_",          // CADC::DataRead(unsigned long*, unsigned long*)
        "_ZN4CADC7ReadTemERfi",             // CADC::ReadTem(float&, int)
        "_ZN4CADC9ReadRelayERm",            // CADC::ReadRelay(unsigned long&)
        "_ZN5CADIOC1Ev",                    // CADIO::CADIO()
        "_ZN5CADIOD1Ev",                    // CADIO::~CADIO()
        "_ZN5CADIO12Acc_DataReadEPmS0_l",   // CADIO::Acc_DataRead(unsigned long*, unsigned long*, long)
        "_ZN5CADIO13AD_Read_RelayEPm",      // CADIO::AD_Read_Relay(unsigned long*)
        "_ZN6CADIO2C1Ev",                   // CADIO2::CADIO2()
        "_ZN6CADIO2D1Ev",                   // CADIO2::~CADIO2()
        "_ZN6CADIO211AD_Set_PortEi",        // CADIO2::AD_Set_Port(int)
        "_ZN6CADIO217AD_Read_Acc_StateEv",  // CADIO2::AD_Read_Acc_State()
        "_ZN6CADIO1C1Ev",                   // CADIO1::CADIO1()
        "_ZN6CADIO1D1Ev",                   // CADIO1::~CADIO1()
        "_ZN6CADIO18AcqStartEll",           // CADIO1::AcqStart(long, long)
        "_ZN6CADIO18DataReadEPmS0_l",       // CADIO1::DataRead(unsigned long*, unsigned long*, long)
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_NE(GetProcAddress(library, name), nullptr);
    }
}

}  // namespace
}  // namespace adccardtest
