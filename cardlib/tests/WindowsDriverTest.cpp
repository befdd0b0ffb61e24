// The card library's Windows device path against a present card: the simulated
// card's kernel-mode driver, installed for the test run. What the facade suite
// shows on every kind of card is not repeated here; these are the things only a
// real driver under a real device layer has: the lookup of present cards, one
// open at a time across programs, the byte counts a driver reports, removal
// under an open handle, and adcctl run as a user runs it.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "AdcControlCodes.h"
#include "CADC.h"
#include "CADIO.h"
#include "CardSimNames.h"
#include "DriverCardUnderTest.h"
#include "WindowsDeviceAccess.h"

namespace adccardtest {
namespace {

constexpr DWORD kProgramTimeoutMs = 60000;

std::string BinDirectory()
{
    char self[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    std::string dir(self, n);
    return dir.erase(dir.find_last_of("\\/") + 1);
}

// Runs one of this build's programs with `arguments` and gives its exit status,
// or -1 when it could not be started or did not end in time.
int RunProgram(const std::string& program, const std::string& arguments)
{
    std::string line = "\"" + BinDirectory() + program + "\" " + arguments;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return -1;
    CloseHandle(process.hThread);
    DWORD status = DWORD(-1);
    if (WaitForSingleObject(process.hProcess, kProgramTimeoutMs) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process.hProcess, &status)) {
        TerminateProcess(process.hProcess, 1);
        status = DWORD(-1);
    }
    CloseHandle(process.hProcess);
    return int(status);
}

std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class WindowsDriver : public ::testing::Test {
protected:
    void SetUp() override
    {
        card = MakeWindowsDriverCard();
        if (const std::string why = card->Unavailable(); !why.empty()) GTEST_SKIP() << why;
    }

    std::string FindCard(unsigned long index)
    {
        char path[1024] = "";
        return access.FindDevice(kAdcCardInterface, index, path, sizeof path) ? path : "";
    }

    std::unique_ptr<DriverCardUnderTest> card;
    WindowsDeviceAccess access;
};

TEST_F(WindowsDriver, TheLookupFindsCardZeroWhileItIsPresent)
{
    const std::string path = FindCard(0);
    EXPECT_NE(std::string::npos, path.find("#{3d79e867-86aa-4371-9e52-41ae8ec5a177}")) << path;
    EXPECT_EQ("", FindCard(1));

    card->World("absent");
    EXPECT_EQ("", FindCard(0)) << "the interface goes with the card";
    CADIO absent(access);
    EXPECT_EQ(202, absent.AD_Sam_Stop());
    EXPECT_EQ(DeviceAccess::Failure::kNotFound, access.LastFailure().reason);

    card->World("present");
    EXPECT_EQ(path, FindCard(0));
    CADIO present(access);
    EXPECT_EQ(0, present.AD_Sam_Stop());
}

// The driver answers with the IRP's status and its Information, the bytes it
// answered: a program sees a refusal, a short answer and an overstated one as
// the driver gave them, and the device layer hands on no more than was asked.
TEST_F(WindowsDriver, RequestsAnswerAsTheDriverSaysThroughTheIrp)
{
    DeviceAccess::Handle h = access.Open(FindCard(0).c_str());
    ASSERT_NE(nullptr, h);
    struct Case {
        const char* name;
        const char* world;
        std::uint32_t code;
        std::uint32_t capacity;
        bool ok;
        DWORD reported;  // the bytes DeviceIoControl reports, or its error
        std::uint32_t handedOn;
    } const cases[] = {
        {"relays as the contract says", "", AdcControl::ReadRelay, 3, true, 3, 3},
        {"a short answer", "answer-bytes 0x222060 1", AdcControl::ReadRelay, 3, true, 1, 1},
        {"no byte at all", "answer-bytes 0x222060 0", AdcControl::ReadRelay, 3, true, 0, 0},
        {"an overstated answer", "overstate 5", AdcControl::ReadRelay, 3, true, 8, 3},
        {"a refused request", "refuse 1", AdcControl::ReadRelay, 3, false, ERROR_IO_DEVICE, 0},
        {"a buffer below the contract", "", AdcControl::ReadAccState, 9, false, ERROR_IO_DEVICE, 0},
        {"an unused function", "", AdcControl::Code(0x805), 0, false, ERROR_IO_DEVICE, 0},
        {"a code that is not buffered", "", AdcControl::SamStart | 3, 0, false, ERROR_IO_DEVICE, 0},
    };
    const std::uint8_t relays[4] = {0x01, 0x02, 0x03, 0x00};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        card->World("reset");
        std::uint32_t returned = 0;
        ASSERT_TRUE(access.Control(h, AdcControl::WriteRelay, relays, 4, nullptr, 0, returned));

        if (*c.world) card->World(c.world);
        std::uint8_t out[16] = {};
        DWORD bytes = 12345;
        const BOOL ok =
            DeviceIoControl(static_cast<HANDLE>(h), c.code, nullptr, 0, out, c.capacity, &bytes, nullptr);
        EXPECT_EQ(c.ok, ok != FALSE);
        EXPECT_EQ(c.reported, ok ? bytes : GetLastError());

        if (*c.world) card->World(c.world);
        std::uint8_t answer[16];
        std::memset(answer, 0xEE, sizeof answer);
        EXPECT_EQ(c.ok, access.Control(h, c.code, nullptr, 0, answer, c.capacity, returned));
        EXPECT_EQ(c.handedOn, returned);
        for (std::uint32_t i = 0; i < returned; ++i) EXPECT_EQ(relays[i], answer[i]) << "byte " << i;
        for (std::uint32_t i = c.capacity; i < sizeof answer; ++i)
            EXPECT_EQ(0xEE, answer[i]) << "byte " << i << ": no more than was asked is written";
    }
    access.Close(h);
}

// The control device is no card: it takes any number of opens beside the one
// that holds the card.
TEST_F(WindowsDriver, TheControlDeviceIsNotHeldLikeTheCard)
{
    DeviceAccess::Handle h = access.Open(FindCard(0).c_str());
    ASSERT_NE(nullptr, h);
    HANDLE first = CreateFileA(ADC_CARD_SIM_CONTROL_PATH, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    HANDLE second = CreateFileA(ADC_CARD_SIM_CONTROL_PATH, GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(INVALID_HANDLE_VALUE, first);
    EXPECT_NE(INVALID_HANDLE_VALUE, second);
    EXPECT_EQ(1, card->Status("open"));
    if (first != INVALID_HANDLE_VALUE) CloseHandle(first);
    if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
    access.Close(h);
}

// One program holds the card; another finds it in use until the first lets go.
TEST_F(WindowsDriver, AnotherProgramFindsTheCardInUse)
{
    {
        CADC holder(card->Platform());
        ASSERT_EQ(0, holder.ADConfig(0, 0, 303));
        EXPECT_EQ(1, RunProgram("adcctl.exe", "temp --system"));
        EXPECT_EQ(1, card->Status("opens")) << "the other program's open was refused";
    }
    EXPECT_EQ(0, RunProgram("adcctl.exe", "temp --system"));
}

TEST_F(WindowsDriver, AdcctlWritesTheSameCsvFromTheDriverAsInProcess)
{
    const std::string dir = BinDirectory();
    const std::string system = dir + "adcctl-system.csv", simulated = dir + "adcctl-simulated.csv";
    std::remove(system.c_str());
    std::remove(simulated.c_str());
    const std::string acquire = "acquire --length 1024 --accumulations 16 --csv ";
    ASSERT_EQ(0, RunProgram("adcctl.exe", acquire + "\"" + system + "\" --system"));
    ASSERT_EQ(0, RunProgram("adcctl.exe", acquire + "\"" + simulated + "\" --sim-seed " +
                                              std::to_string(card->Status("seed"))));
    const std::string fromDriver = Contents(system);
    EXPECT_GT(fromDriver.size(), 1024u * 8);
    EXPECT_EQ(Contents(simulated), fromDriver);
    EXPECT_EQ(1, card->Status("acquisitions"));
    std::remove(system.c_str());
    std::remove(simulated.c_str());
}

// The card goes while a program holds it and the world side holds one of its
// requests: the held request and every later one fail with the card's removal,
// nothing hangs, and the card found again is a new one.
TEST_F(WindowsDriver, ACardRemovedUnderAnOpenHandleFailsCleanly)
{
    const std::string path = FindCard(0);
    CADC adc(card->Platform());
    ASSERT_EQ(0, adc.ADConfig(0, 0, 303));
    card->World("hold");
    ASSERT_EQ(0, adc.ADStart(0, 256, 2, 0, 303));

    card->World("stall");
    int over = -1;
    int heldWhy = DeviceAccess::Failure::kNone;
    std::thread poll([&] {
        over = adc.IsAcqOver();
        heldWhy = card->Platform().Device().LastFailure().reason;
    });
    for (int i = 0; i < 500 && card->Status("held") < 1; ++i) Sleep(10);
    EXPECT_EQ(1, card->Status("held"));

    const int removed = RunProgram("adc-card-sim-install.exe", "remove");
    poll.join();
    ASSERT_EQ(0, removed);
    EXPECT_EQ(0, over) << "the held poll answers not over";
    EXPECT_EQ(DeviceAccess::Failure::kRemoved, heldWhy);

    float tem = 21.5f;
    EXPECT_EQ(102, adc.ReadTem(tem, 201));
    EXPECT_EQ(21.5f, tem);
    unsigned char line = 0;
    EXPECT_EQ(105, adc.ReadLSwitch(line));
    const DeviceAccess::Failure why = card->Platform().Device().LastFailure();
    EXPECT_EQ(DeviceAccess::Failure::kRemoved, why.reason) << why.systemError;
    EXPECT_EQ("", FindCard(0));
    CADIO after(access);
    EXPECT_EQ(202, after.AD_Sam_Stop());

    ASSERT_EQ(0, RunProgram("adc-card-sim-install.exe", "install"));
    EXPECT_EQ(path, FindCard(0));
    CADC again(card->Platform());
    EXPECT_EQ(0, again.ADConfig(0, 0, 303));
}

}  // namespace
}  // namespace adccardtest
