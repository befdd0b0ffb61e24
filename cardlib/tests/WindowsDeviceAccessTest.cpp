// The Windows device access against the real setup and file APIs. No card is
// installed where these tests run, so the card's class has no present device;
// the file operations are checked on an ordinary file, which every handle-based
// call accepts except the control request.
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <windows.h>

#include "CADIO.h"
#include "WindowsDeviceAccess.h"

namespace {

class WindowsDeviceAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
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

}  // namespace

TEST_F(WindowsDeviceAccessTest, CardClassHasNoPresentDevice) {
    char path[512] = "untouched";
    EXPECT_FALSE(access_.FindDevice(kAdcCardInterface, 0, path, sizeof path));
    EXPECT_FALSE(access_.FindDevice(kAdcCardInterface, 7, path, sizeof path));
    EXPECT_STREQ(path, "untouched");
}

TEST_F(WindowsDeviceAccessTest, OpeningAMissingDeviceGivesNoHandle) {
    EXPECT_EQ(access_.Open("\\\\?\\no#such#device#{3d79e867-86aa-4371-9e52-41ae8ec5a177}"),
              nullptr);
    EXPECT_EQ(access_.Open((path_ + ".missing").c_str()), nullptr);
}

TEST_F(WindowsDeviceAccessTest, OpensForSharedReadingAndWriting) {
    DeviceAccess::Handle first = access_.Open(path_.c_str());
    ASSERT_NE(first, nullptr);
    // A second handle beside the first: both were opened sharing read and write.
    DeviceAccess::Handle second = access_.Open(path_.c_str());
    ASSERT_NE(second, nullptr);
    access_.Close(second);
    access_.Close(first);
}

TEST_F(WindowsDeviceAccessTest, ReadsSynchronouslyAndReportsTheCount) {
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

TEST_F(WindowsDeviceAccessTest, ControlRequestTheFileRejectsFailsAndAnswersNothing) {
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

TEST_F(WindowsDeviceAccessTest, ReadOnAClosedHandleFails) {
    DeviceAccess::Handle h = access_.Open(path_.c_str());
    ASSERT_NE(h, nullptr);
    access_.Close(h);
    char buffer[4];
    std::uint32_t got = 5;
    EXPECT_FALSE(access_.Read(h, buffer, sizeof buffer, got));
    EXPECT_EQ(got, 0u);
}
