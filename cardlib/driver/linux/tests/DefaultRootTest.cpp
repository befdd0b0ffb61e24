// An application as it ships: a default-constructed CADC on the system's platform
// finds the card that adc-card-driverd serves at the default root. The root is
// shared by the whole machine, so this test runs alone (and takes a lock against
// other test runs on the same machine).

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "AdcDriverContract.h"
#include "CADC.h"
#include "DriverProcess.h"
#include "ScratchFolder.h"
#include "WdmCardModel.h"

namespace adccardtest {
namespace {

using adccard::DriverProcess;
constexpr long kFuseMagic = 0x65735546;

// Gives each test its own driver at the default root. SetUp takes the lock before it looks at the
// root, so that another run using the same lock cannot change the root between that look and the
// driver's start. TearDown also runs after a skip or failure in SetUp, hence its checks on driver_
// and lock_.
class DefaultRootTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::access("/dev/fuse", R_OK | W_OK) != 0)
            GTEST_SKIP() << "FUSE cannot be used here: /dev/fuse is missing or not accessible";
        // A flock lasts as long as some descriptor of this open file. Close-on-exec keeps the
        // driver from holding the lock on after this test.
        lock_ = ::open("/tmp/adc-card-default-root.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0666);
        ASSERT_GE(lock_, 0);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The non-blocking form with retries bounds the wait; a plain LOCK_EX could hang behind
        // another run.
        while (::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
            if (std::chrono::steady_clock::now() > until)
                GTEST_SKIP() << "another test run on this machine keeps " ADC_DEVICE_ROOT " busy";
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        struct stat st;
        // Kept for TearDown, which expects the root to exist afterwards exactly if it did before.
        existed_ = ::stat(ADC_DEVICE_ROOT, &st) == 0;
        struct statfs fs;
        if (existed_ && ::statfs(ADC_DEVICE_ROOT, &fs) == 0 && fs.f_type == kFuseMagic)
            GTEST_SKIP() << ADC_DEVICE_ROOT " is already served by a running driver";
        if (!existed_ && ::access("/dev", W_OK) != 0)
            GTEST_SKIP() << "cannot create " ADC_DEVICE_ROOT " as this user";

        DriverProcess::Options o;
        o.root = ADC_DEVICE_ROOT;
        o.commands = {"temperature 31.5"};
        driver_ = std::make_unique<DriverProcess>(o);
        if (driver_->Unavailable()) GTEST_SKIP() << driver_->Why();
        ASSERT_TRUE(driver_->Running()) << driver_->Why();
    }

    void TearDown() override
    {
        // A test that stopped the driver itself leaves Running false, and the checks on exit
        // status and root are then left out.
        if (driver_ && driver_->Running()) {
            const int status = driver_->Stop();
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            struct stat st;
            // The driver removes the root it had to create.
            EXPECT_EQ(existed_, ::stat(ADC_DEVICE_ROOT, &st) == 0);
        }
        if (lock_ >= 0) ::close(lock_);
    }

    std::unique_ptr<DriverProcess> driver_;
    bool existed_ = false;
    int lock_ = -1;
};

TEST_F(DefaultRootTest, ADefaultConstructedFacadeAcquiresFromTheServedCard)
{
    CADC adc;
    ASSERT_EQ(0, adc.ADConfig(0, 0, 303));
    ASSERT_EQ(0, adc.ADStart(1, 1000, 4, 0, 303));
    int polls = 0;
    while (adc.IsAcqOver() != 1) ASSERT_LT(++polls, 100) << "the acquisition never ended";

    std::vector<adc_ulong> d1(1000), d2(1000);
    ASSERT_EQ(0, adc.DataRead(d1.data(), d2.data()));
    for (std::uint32_t i = 0; i < 1000; ++i) {
        std::uint32_t w1, w2;
        // The 1 is the driver's seed, left at its default in SetUp, and the 4 is the value given
        // to ADStart above; both must match for the points to agree.
        WdmCardModel::Point(1, i, 4, w1, w2);
        ASSERT_EQ(w1, d1[i]) << "point " << i;
        ASSERT_EQ(w2, d2[i]) << "point " << i;
    }

    float tem = 0;
    ASSERT_EQ(0, adc.ReadTem(tem, 201));
    // 31.5 is the temperature that SetUp passed to the driver as a start command.
    EXPECT_NEAR(31.5, tem, 0.07);
    unsigned short leds = 0;
    ASSERT_EQ(0, adc.WriteLED(0xBEEF));
    ASSERT_EQ(0, adc.ReadLED(leds));
    EXPECT_EQ(0xBEEF, leds);
    EXPECT_EQ(0, adc.ADStop());
    // The count comes from the driver itself, which shows that the acquisition ran on the served
    // card.
    EXPECT_EQ(1, driver_->Status("acquisitions"));
}

// A file that cannot be opened reads as empty, and the size check in the next test catches that.
std::string ReadFile(const std::string& path)
{
    std::string s;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
        std::fclose(f);
    }
    return s;
}

// adcctl is such an application: with --system it reaches the served card, and
// gets the same points as from its own in-process simulated card.
TEST_F(DefaultRootTest, AnUnchangedToolGetsTheSameAcquisitionAsInProcess)
{
    const adctesting::ScratchFolder dir("adc-default-root-csv");
    ASSERT_TRUE(dir.Made()) << dir.Error();
    const std::string kernel = (dir / "kernel.csv").string(), inProcess = (dir / "sim.csv").string();
    // The two runs differ just in their output file and --system, so a difference between the
    // files comes from the way to the card.
    const std::string acquire =
        std::string(ADC_ADCCTL_PATH) + " acquire --length 700 --accumulations 9 --csv ";
    const int viaKernel = std::system((acquire + kernel + " --system >/dev/null").c_str());
    const int viaSim = std::system((acquire + inProcess + " >/dev/null").c_str());
    EXPECT_EQ(0, viaKernel);
    EXPECT_EQ(0, viaSim);
    const std::string a = ReadFile(kernel), b = ReadFile(inProcess);
    // 700 points at four bytes each make 2800. Without this check two empty files would compare
    // equal and pass.
    EXPECT_GT(a.size(), 700u * 4);
    EXPECT_EQ(b, a);
}

TEST_F(DefaultRootTest, AfterTheDriverStopsADefaultFacadeFindsNoCard)
{
    // Stop returns after the mount has gone or an attempt to remove it, so the facade is not
    // racing a driver that is still shutting down.
    driver_->Stop();
    CADC adc;
    EXPECT_EQ(103, adc.ADConfig(0, 0, 303));
    EXPECT_EQ(0, adc.IsAcqOver());
}

}  // namespace
}  // namespace adccardtest
