// The facade over the kernel path when things go wrong: the driver stops or dies,
// the driver overstates its answers, or what sits at the card's path is no
// driver's device at all.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "AdcControlCodes.h"
#include "AdcDriverContract.h"
#include "AdcPlatform.h"
#include "CADC.h"
#include "CADIO.h"
#include "DriverProcess.h"
#include "LinuxDeviceAccess.h"
#include "PeripheralCalls.h"
#include "PortSpace.h"
#include "ScratchFolder.h"

namespace adccardtest {
namespace {

using adccard::DriverProcess;
using namespace std::chrono_literals;

class NoPorts final : public PortSpace {
public:
    bool In(std::uint16_t, std::uint8_t&) override { return false; }
    bool Out(std::uint16_t, std::uint8_t) override { return false; }
};

// What an application gets from every kind of operation of a facade whose card
// is gone (or never was there), with an acquisition started or not.
void ExpectEveryOperationFails(CADC& adc, bool running)
{
    adc_ulong d1[128], d2[128];
    float tem = 7.0f;
    EXPECT_EQ(0, adc.IsAcqOver());
    EXPECT_EQ(running ? 104 : 101, adc.DataRead(d1, d2));
    EXPECT_EQ(102, adc.ReadTem(tem, 201));
    EXPECT_EQ(7.0f, tem);
    for (const PeripheralCall& p : kPeripheralCalls) {
        SCOPED_TRACE(p.member);
        PeripheralOutputs out;
        EXPECT_EQ(p.unreachable, p.call(adc, out));
        EXPECT_EQ(PeripheralOutputs{}, out);
    }
    // Not running, a stop sends nothing and so cannot fail.
    EXPECT_EQ(running ? 105 : 0, adc.ADStop());
    EXPECT_EQ(105, adc.ADStopAll());
    EXPECT_EQ(103, adc.ADConfig(0, 0, 303));
    EXPECT_EQ(103, adc.ADStart(0, 128, 1, 0, 303));
}

class DriverFacadeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DriverProcess::Options o;
        o.commands = {"complete-after 0"};
        driver = std::make_unique<DriverProcess>(o);
        if (driver->Unavailable()) GTEST_SKIP() << driver->Why();
        ASSERT_TRUE(driver->Running()) << driver->Why();
        access = std::make_unique<LinuxDeviceAccess>(driver->Root().c_str());
        platform = std::make_unique<AdcPlatform>(*access, ports);
        adc = std::make_unique<CADC>(*platform);
    }

    void TearDown() override
    {
        adc.reset();
        if (driver && driver->Running()) {
            const int status = driver->Stop();
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "driver status " << status;
        }
    }

    std::unique_ptr<DriverProcess> driver;
    NoPorts ports;
    std::unique_ptr<LinuxDeviceAccess> access;
    std::unique_ptr<AdcPlatform> platform;
    std::unique_ptr<CADC> adc;
};

TEST_F(DriverFacadeTest, StoppingTheDriverMakesTheCardVanishCleanly)
{
    ASSERT_EQ(0, adc->ADConfig(0, 0, 303));
    ASSERT_EQ(0, adc->ADStart(0, 128, 1, 0, 303));
    ASSERT_EQ(1, adc->IsAcqOver());
    driver->Stop(SIGTERM);

    ExpectEveryOperationFails(*adc, true);
    // A facade made afterwards finds no card at all.
    CADC later(*platform);
    EXPECT_EQ(103, later.ADConfig(0, 0, 303));
    EXPECT_EQ(0, later.IsAcqOver());
}

// The driver grants the card to one open file at a time; a second facade in the
// same program meets the held card as another program would.
TEST_F(DriverFacadeTest, ASecondFacadeMeetsTheHeldCardAsAnyProgramWould)
{
    ASSERT_EQ(0, adc->ADConfig(0, 0, 303));
    CADC second(*platform);
    EXPECT_EQ(103, second.ADConfig(0, 0, 303));
    const DeviceAccess::Failure why = access->LastFailure();
    EXPECT_EQ(DeviceAccess::Failure::kBusy, why.reason);
    EXPECT_EQ(EBUSY, why.systemError);
    EXPECT_EQ(::getpid(), why.holder);
    EXPECT_EQ(driver->DevicePath(), why.where);
    ExpectEveryOperationFails(second, false);
    EXPECT_EQ(0, adc->ADStart(0, 128, 1, 0, 303)) << "the holder is not disturbed";

    // Once the card is free, the second finds it as any card that appears later
    // is found: by a new backend, made on a change of card type code (0 is the
    // WDM card too); its first backend keeps the device it did not get.
    adc.reset();
    EXPECT_EQ(103, second.ADConfig(0, 0, 303));
    EXPECT_EQ(0, second.ADConfig(0, 0, 0));
    EXPECT_EQ(DeviceAccess::Failure::kNone, access->LastFailure().reason);
}

class DriverDiesMidRequestTest : public DriverFacadeTest, public ::testing::WithParamInterface<int> {};

TEST_P(DriverDiesMidRequestTest, TheOperationWaitingForItFailsAndLaterOnesToo)
{
    ASSERT_EQ(0, adc->ADConfig(0, 0, 303));
    ASSERT_TRUE(driver->World("stall"));
    auto start = std::async(std::launch::async, [&] { return adc->ADStart(0, 128, 1, 0, 303); });
    ASSERT_TRUE(driver->WaitUntilHeld(1)) << "the start never reached the driver";
    driver->Stop(GetParam());
    ASSERT_EQ(std::future_status::ready, start.wait_for(10s)) << "the facade still waits";
    EXPECT_EQ(103, start.get());
    ExpectEveryOperationFails(*adc, false);
}

INSTANTIATE_TEST_SUITE_P(Signals, DriverDiesMidRequestTest, ::testing::Values(SIGTERM, SIGKILL),
                         [](const ::testing::TestParamInfo<int>& p) {
                             return std::string(p.param == SIGKILL ? "Killed" : "Terminated");
                         });

TEST_F(DriverFacadeTest, ADriverClaimingMoreThanItAnsweredChangesNothingBeyond)
{
    ASSERT_EQ(0, adc->ADConfig(0, 0, 303));
    ASSERT_EQ(0, adc->WriteRelay(0x77030201));
    ASSERT_TRUE(driver->World("overstate 200"));
    adc_ulong relays = 0xAA000000;
    EXPECT_EQ(0, adc->ReadRelay(relays));
    EXPECT_EQ(0xAA030201u, relays);
    struct {
        unsigned short leds;
        unsigned char after[14];
    } guarded;
    std::memset(&guarded, 0x5C, sizeof guarded);
    ASSERT_EQ(0, adc->WriteLED(0x1234));
    EXPECT_EQ(0, adc->ReadLED(guarded.leds));
    EXPECT_EQ(0x1234, guarded.leds);
    for (unsigned char b : guarded.after) ASSERT_EQ(0x5C, b);
}

// What sits at the card's path is no driver's device: the facade answers with its
// failure codes and nothing waits.
TEST(NotADriversDevice, TheFacadeAnswersItsFailureCodes)
{
    struct Row {
        const char* what;
        std::function<void(const std::string&)> make;
    } const rows[] = {
        {"an empty plain file",
         [](const std::string& p) { ::close(::open(p.c_str(), O_CREAT | O_WRONLY, 0600)); }},
        {"a plain file with records",
         [](const std::string& p) {
             const int fd = ::open(p.c_str(), O_CREAT | O_WRONLY, 0600);
             const std::string bytes(4096, '\x11');
             EXPECT_EQ(ssize_t(bytes.size()), ::write(fd, bytes.data(), bytes.size()));
             ::close(fd);
         }},
        {"a directory", [](const std::string& p) { ::mkdir(p.c_str(), 0700); }},
        {"a FIFO", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); }},
        {"a dangling link", [](const std::string& p) { EXPECT_EQ(0, ::symlink("nowhere", p.c_str())); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const adctesting::ScratchFolder root("adc-not-a-driver");
        ASSERT_TRUE(root.Made()) << root.Error();
        const std::string dir = root.String() + "/" ADC_INTERFACE_DIR;
        ASSERT_EQ(0, ::mkdir(dir.c_str(), 0700));
        row.make(dir + "/0");

        LinuxDeviceAccess access(root.Path().c_str());
        NoPorts ports;
        AdcPlatform platform(access, ports);
        auto answers = std::async(std::launch::async, [&] {
            CADC adc(platform);
            EXPECT_EQ(103, adc.ADConfig(0, 0, 303));
            ExpectEveryOperationFails(adc, false);
        });
        EXPECT_EQ(std::future_status::ready, answers.wait_for(10s)) << "an operation waits";
        answers.wait();
    }
}

extern "C" void OnInterrupt(int) {}

// A thread's own time limit ends a request the driver holds by interrupting it:
// the request then fails, and the library does not send it again (which the
// driver would answer, so that the limit ended nothing).
TEST_F(DriverFacadeTest, AnInterruptedRequestFailsAndIsNotSentAgain)
{
    struct sigaction interrupt {
    }, before{};
    interrupt.sa_handler = OnInterrupt;
    sigemptyset(&interrupt.sa_mask);
    ASSERT_EQ(0, ::sigaction(SIGUSR2, &interrupt, &before));
    for (const bool read : {false, true}) {
        SCOPED_TRACE(read ? "a data read" : "a control request");
        ASSERT_TRUE(driver->World("clear-log\nstall"));
        const long long held = driver->Status("held");
        char path[4096];
        ASSERT_TRUE(access->FindDevice(kAdcCardInterface, 0, path, sizeof path));
        DeviceAccess::Handle device = access->Open(path);
        ASSERT_NE(nullptr, device);
        std::promise<bool> answered;
        std::thread caller([&] {
            std::uint32_t got = 0;
            unsigned char out[8] = {};
            answered.set_value(read ? access->Read(device, out, sizeof out, got)
                                    : access->Control(device, AdcControl::ReadLED, nullptr, 0, out, 2, got));
        });
        ASSERT_TRUE(driver->WaitUntilHeld(unsigned(held + 1)));
        std::future<bool> result = answered.get_future();
        // Until it arrives in the call: a signal between calls interrupts nothing.
        while (result.wait_for(10ms) != std::future_status::ready)
            ::pthread_kill(caller.native_handle(), SIGUSR2);
        caller.join();
        EXPECT_FALSE(result.get());
        EXPECT_TRUE(driver->Log().empty()) << "the card saw the request";
        access->Close(device);
    }
    ::sigaction(SIGUSR2, &before, nullptr);
}

}  // namespace
}  // namespace adccardtest
