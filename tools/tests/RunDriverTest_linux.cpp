// adcctl runs into HDF5 files through adc-card-driverd, as a separate program:
// followed live by a reader, and ended by each fault a run meets at the
// instrument, every one leaving a file that opens and holds every acquisition
// the run reported.

#include <unistd.h>

#include <gmock/gmock.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>

#include "Adcctl.h"
#include "ChildProgram_linux.h"
#include "DriverProcess.h"
#include "RunFileReader_linux.h"
#include "ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using adccard::DriverProcess;
using adctoolstest::ChildProgram;
using adctoolstest::ReadRunFile;
using adctoolstest::RunFileContents;
using ::testing::HasSubstr;

// Picks the first "key":digits pair out of the JSON text without parsing it: {"count":12} gives 12
// for count. A missing key, a negative number or a quoted value gives -1, which the callers'
// comparisons then reject. The key goes into the pattern unescaped, so it must hold no regex
// characters.
long long Member(const std::string& json, const std::string& key)
{
    std::smatch m;
    if (!std::regex_search(json, m, std::regex("\"" + key + "\":([0-9]+)"))) return -1;
    return std::stoll(m[1]);
}

// Gives each test its own folder and driver process. A driver that is unavailable on this machine
// skips the test, while one that is available but not running fails it.
class RunOnADriver : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.Made()) << folder.Error();
        dir = folder.Path();
        driver = std::make_unique<DriverProcess>();
        if (driver->Unavailable()) GTEST_SKIP() << driver->Why();
        ASSERT_TRUE(driver->Running()) << driver->Why();
    }
    void TearDown() override { driver.reset(); }
    // Follows the file as a reader does until it holds `count` acquisitions.
    static bool WaitUntilHolding(const std::string& file, std::uint64_t count)
    {
        // At least 20 s of waiting, 2000 rounds of 10 ms, before giving up. A file that exists but
        // cannot be opened yet reads as 0 acquisitions, so it just costs another round.
        for (int i = 0; i < 2000; ++i) {
            if (fs::exists(file) && ReadRunFile(file, true).acquisitions >= count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    adctesting::ScratchFolder folder{"adcctl-run-driver"};
    fs::path dir;
    std::unique_ptr<DriverProcess> driver;
};

TEST_F(RunOnADriver, AHundredAcquisitionsThroughTheDriver)
{
    const std::string file = (dir / "run.h5").string();
    ChildProgram run({ADC_ADCCTL_PATH, "acquire", "--device-root", driver->Root(), "--count", "100",
                      "--length", "1024", "--hdf5", file});
    ASSERT_EQ(0, run.Wait()) << run.Err();
    EXPECT_THAT(run.Out(),
                HasSubstr("run: 100 acquisitions of 1024 points x 16 accumulations on the wdm card"));
    const RunFileContents c = ReadRunFile(file);
    ASSERT_TRUE(c.opened);
    EXPECT_EQ(100u, c.acquisitions);
    EXPECT_EQ("completed", c.end);
    // One open for a hundred acquisitions: the run has to keep the card open rather than open it
    // anew each time.
    EXPECT_EQ(1, driver->Status("opens"));
}

TEST_F(RunOnADriver, EveryFaultLeavesAFileWithEveryAcquisitionBeforeIt)
{
    struct Row {
        const char* name;
        std::function<void(ChildProgram&, DriverProcess&)> fault;
        // A list because a fault can strike at different moments of an acquisition; the test
        // accepts any one of these, and likewise any one of ends.
        std::vector<int> statuses;  // what the exit status may be
        std::vector<std::string> ends;
        const char* reason;
    };
    // ChildProgram reports 128 + the signal both for a program killed by it and for one that exits
    // with that number, so 130 (128 + 2) alone does not prove an orderly stop. The end and reason
    // read from the file do.
    const Row rows[] = {
        {"Ctrl-C",
         [](ChildProgram& run, DriverProcess&) { run.Signal(SIGINT); },
         {130},
         {"interrupted"},
         "stopped by SIGINT"},
        {"SIGTERM",
         [](ChildProgram& run, DriverProcess&) { run.Signal(SIGTERM); },
         {143},
         {"interrupted"},
         "stopped by SIGTERM"},
        {"the card stops ending its acquisitions",
         [](ChildProgram&, DriverProcess& d) { d.World("hold"); },
         {adctools::kExitTimeout},
         {"timeout"},
         "the card stopped answering"},
        // Its requests fail then: a start is refused, or a poll never answers "over".
        {"the driver is killed",
         [](ChildProgram&, DriverProcess& d) { d.Stop(SIGKILL); },
         {adctools::kExitCardError, adctools::kExitTimeout},
         {"card failed", "timeout"},
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Rows share a driver as long as it runs; one that an earlier row killed is replaced here.
        if (!driver->Running()) driver = std::make_unique<DriverProcess>();
        ASSERT_TRUE(driver->Running()) << driver->Why();
        // Sent again for each row, because a reused driver may already have been given the
        // previous row's "hold".
        ASSERT_TRUE(driver->World("complete-after 3"));
        const std::string file = (dir / (std::string(row.name) + ".h5")).string();
        // With --count 0 the run has no end of its own, so the fault is what ends it. The 0.5 s
        // timeout keeps the held card's row short.
        ChildProgram run({ADC_ADCCTL_PATH, "acquire", "--device-root", driver->Root(), "--count", "0",
                          "--length", "1024", "--accumulations", "1", "--interval", "0.01", "--timeout",
                          "0.5", "--hdf5", file, "--json"});
        // The fault strikes only once a reader sees three acquisitions in the file, which is why
        // the count reported later must be at least 3.
        ASSERT_TRUE(WaitUntilHolding(file, 3)) << run.Err();
        row.fault(run, *driver);
        const int status = run.Wait();
        EXPECT_THAT(row.statuses, ::testing::Contains(status)) << run.Err();
        // Read after Wait(), when the child has ended and its output file is complete.
        const long long reported = Member(run.Out(), "count");
        EXPECT_GE(reported, 3) << run.Out();
        const RunFileContents c = ReadRunFile(file);
        ASSERT_TRUE(c.opened) << "the file does not open";
        EXPECT_EQ(std::uint64_t(reported), c.acquisitions);
        for (std::uint64_t n : c.series) EXPECT_EQ(c.acquisitions, n);
        EXPECT_THAT(row.ends, ::testing::Contains(c.end));
        // The killed driver's row has an empty reason, which matches any text.
        EXPECT_THAT(c.reason, HasSubstr(row.reason));
        EXPECT_THAT(run.Out(), HasSubstr("\"end\":\"" + c.end + "\""));
    }
}

}  // namespace
