// The Windows device access against the real setup and file APIs, where no card
// is present: the simulated card a test run installs is unplugged for these
// tests (its world side's "absent"), so the card's class has no present device.
// The file operations are checked on an ordinary file, which every handle-based
// call accepts except the control request.
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <windows.h>

#include "CADC.h"
#include "CADIO.h"
#include "CardUnderTest.h"
#include "WindowsDeviceAccess.h"

namespace adccardtest {
namespace {

// No present card for as long as it lives: the test run's simulated card, where
// it is installed, is taken for the test and unplugged.
class WithoutACard {
public:
    WithoutACard()
    {
        if (card_->Unavailable().empty()) card_->Unplug();
    }

private:
    std::unique_ptr<CardUnderTest> card_ = MakeWindowsDriverWdmCard();
};

class WindowsDeviceAccessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char dir[MAX_PATH];
        ASSERT_NE(GetTempPathA(sizeof dir, dir), 0u);
        char name[MAX_PATH];
        ASSERT_NE(GetTempFileNameA(dir, "adc", 0, name), 0u);
        path_ = name;
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("0123456789abcdef", f);
        std::fclose(f);
    }
    void TearDown() override { DeleteFileA(path_.c_str()); }

    WindowsDeviceAccess access_;
    std::string path_;
};

TEST_F(WindowsDeviceAccessTest, CardClassHasNoPresentDevice)
{
    WithoutACard none;
    char path[512] = "untouched";
    EXPECT_FALSE(access_.FindDevice(kAdcCardInterface, 0, path, sizeof path));
    EXPECT_FALSE(access_.FindDevice(kAdcCardInterface, 7, path, sizeof path));
    EXPECT_STREQ(path, "untouched");
}

TEST_F(WindowsDeviceAccessTest, OpeningAMissingDeviceGivesNoHandle)
{
    EXPECT_EQ(access_.Open("\\\\?\\no#such#device#{3d79e867-86aa-4371-9e52-41ae8ec5a177}"), nullptr);
    EXPECT_EQ(access_.Open((path_ + ".missing").c_str()), nullptr);
}

TEST_F(WindowsDeviceAccessTest, OpensForSharedReadingAndWriting)
{
    DeviceAccess::Handle first = access_.Open(path_.c_str());
    ASSERT_NE(first, nullptr);
    // A second handle beside the first: both were opened sharing read and write.
    DeviceAccess::Handle second = access_.Open(path_.c_str());
    ASSERT_NE(second, nullptr);
    access_.Close(second);
    access_.Close(first);
}

TEST_F(WindowsDeviceAccessTest, ReadsSynchronouslyAndReportsTheCount)
{
    DeviceAccess::Handle h = access_.Open(path_.c_str());
    ASSERT_NE(h, nullptr);
    char buffer[32] = {};
    std::uint32_t got = 99;
    ASSERT_TRUE(access_.Read(h, buffer, 10, got));
    EXPECT_EQ(got, 10u);
    EXPECT_EQ(std::string(buffer, got), "0123456789");
    // The file position moved on: the next read continues, and a read past the
    // end succeeds with what is left.
    ASSERT_TRUE(access_.Read(h, buffer, 32, got));
    EXPECT_EQ(std::string(buffer, got), "abcdef");
    access_.Close(h);
}

TEST_F(WindowsDeviceAccessTest, ControlRequestTheFileRejectsFailsAndAnswersNothing)
{
    DeviceAccess::Handle h = access_.Open(path_.c_str());
    ASSERT_NE(h, nullptr);
    unsigned char out[10];
    std::memset(out, 0x5A, sizeof out);
    std::uint32_t returned = 77;
    EXPECT_FALSE(access_.Control(h, 0x22202C, nullptr, 0, out, sizeof out, returned));
    EXPECT_EQ(returned, 0u);
    for (unsigned char b : out) EXPECT_EQ(b, 0x5A);
    access_.Close(h);
}

TEST_F(WindowsDeviceAccessTest, ReadOnAClosedHandleFails)
{
    DeviceAccess::Handle h = access_.Open(path_.c_str());
    ASSERT_NE(h, nullptr);
    access_.Close(h);
    char buffer[4];
    std::uint32_t got = 5;
    EXPECT_FALSE(access_.Read(h, buffer, sizeof buffer, got));
    EXPECT_EQ(got, 0u);
}

// The library's own platform on Windows: the setup API finds no card, so a CADIO
// holds no device and answers every operation with 202, and the facade turns
// that into its own codes.
TEST(WindowsSystemPlatform, WithoutACardEveryCadioOperationAnswers202)
{
    WithoutACard none;
    CADIO io;
    unsigned char state = 0x11;
    unsigned short word = 0x2222;
    adc_ulong value = 0x33333333;
    adc_ulong data1[2] = {7, 7};
    adc_ulong data2[2] = {8, 8};
    const struct {
        const char* name;
        int result;
    } cases[] = {
        {"AD_Sam_Start", io.AD_Sam_Start()},
        {"AD_Sam_Stop", io.AD_Sam_Stop()},
        {"AD_TRIG_SEL", io.AD_TRIG_SEL(1)},
        {"AD_Set_Sam_Length", io.AD_Set_Sam_Length(128)},
        {"AD_Set_Acc_Count", io.AD_Set_Acc_Count(1)},
        {"AD_Set_Syn_Divider", io.AD_Set_Syn_Divider(1)},
        {"AD_Ref_Tem_Opt", io.AD_Ref_Tem_Opt(1)},
        {"AD_Read_Acc_State", io.AD_Read_Acc_State(&state)},
        {"AD_Set_Acc_Addr", io.AD_Set_Acc_Addr(0)},
        {"AD_RefAdc_RefreshTime", io.AD_RefAdc_RefreshTime(200)},
        {"AD_RefAdc_Load", io.AD_RefAdc_Load()},
        {"AD_Ref_Tem_Read", io.AD_Ref_Tem_Read(&value)},
        {"AD_Read_LSwitch", io.AD_Read_LSwitch(&state)},
        {"AD_Write_LSwitch", io.AD_Write_LSwitch(1)},
        {"AD_Read_PwrMon", io.AD_Read_PwrMon(&state)},
        {"AD_Write_LED", io.AD_Write_LED(1)},
        {"AD_Write_Relay", io.AD_Write_Relay(1)},
        {"AD_Read_Key", io.AD_Read_Key(&state)},
        {"AD_Read_LED", io.AD_Read_LED(&word)},
        {"AD_Read_Relay", io.AD_Read_Relay(&value)},
        {"AD_Write_Key", io.AD_Write_Key(1)},
        {"AD_Write_PwrMon", io.AD_Write_PwrMon(1)},
        {"Acc_DataRead", io.Acc_DataRead(data1, data2, 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result, 202);
    }
    EXPECT_EQ(data1[0], 7u);
    EXPECT_EQ(data2[1], 8u);
}

TEST(WindowsSystemPlatform, WithoutACardTheFacadeReportsItsFailureCodes)
{
    WithoutACard none;
    CADC adc;
    EXPECT_EQ(adc.ADStart(0, 1000, 10, 576, 303), 103);
    EXPECT_EQ(adc.ADConfig(0, 576, 303), 103);
    float tem = 21.5f;
    EXPECT_EQ(adc.ReadTem(tem, 201), 102);
    EXPECT_EQ(tem, 21.5f);
    adc_ulong d1[1], d2[1];
    EXPECT_EQ(adc.DataRead(d1, d2), 101);
    unsigned char line = 0;
    EXPECT_EQ(adc.ReadLSwitch(line), 105);
}

}  // namespace
}  // namespace adccardtest
