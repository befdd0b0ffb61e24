// adcctl runs into HDF5 files as a separate program: through adc-card-driverd,
// followed live by a reader, and ended by each fault a run meets at the
// instrument, every one leaving a file that opens and holds every acquisition
// the run reported; and on the simulated card, a run killed, one whose file
// another program takes, and what the next run on the file finds.

#include <unistd.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "Adcctl.h"
#include "ChildProgram_linux.h"
#include "DriverProcess.h"
#include "RunFileReader.h"
#include "ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using adccard::DriverProcess;
using adcrunfiletest::ReadRunFile;
using adcrunfiletest::RunFileContents;
using adctoolstest::ChildProgram;
using ::testing::HasSubstr;

// Returns the first run of digits after "key": in the text, so {"count":12} gives 12 for count. A
// missing key, a negative number or a quoted value gives -1. The key goes into the pattern
// unescaped, so it must hold no regex characters.
long long Member(const std::string& json, const std::string& key)
{
    std::smatch m;
    if (!std::regex_search(json, m, std::regex("\"" + key + "\":([0-9]+)"))) return -1;
    return std::stoll(m[1]);
}

// GoogleTest builds a new fixture for each test, so every test starts with an empty folder and a
// driver process of its own.
class RunOnADriver : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.Made()) << folder.Error();
        dir = folder.Path();
        driver = std::make_unique<DriverProcess>();
        // A machine that cannot offer the driver skips the test, while a driver that is available
        // but did not start fails it. The skip returns from SetUp and the test body is then not
        // run.
        if (driver->Unavailable()) GTEST_SKIP() << driver->Why();
        ASSERT_TRUE(driver->Running()) << driver->Why();
    }
    void TearDown() override { driver.reset(); }
    // Follows the file as a reader does until it holds `count` acquisitions.
    static bool WaitUntilHolding(const std::string& file, std::uint64_t count)
    {
        // Polls at least 20 s (2000 waits of 10 ms, plus the reads). The existence check comes
        // first because the run creates its file only some time after the fork. The flag true is
        // passed wherever a writer may still hold the file or was killed; files of ended runs are
        // read without it.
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
    // Waiting comes before any look at the output or the file: both are complete only once the
    // process has ended.
    ASSERT_EQ(0, run.Wait()) << run.Err();
    EXPECT_THAT(run.Out(),
                HasSubstr("run: 100 acquisitions of 1024 points x 16 accumulations on the wdm card"));
    const RunFileContents c = ReadRunFile(file);
    ASSERT_TRUE(c.opened);
    EXPECT_EQ(100u, c.acquisitions);
    EXPECT_EQ("completed", c.end);
    EXPECT_EQ("driver", c.source);
    ASSERT_EQ(1u, c.runs.size());
    EXPECT_EQ("driver", c.runs[0].source);
    // One run of a hundred acquisitions opens the device once, not once for each acquisition.
    EXPECT_EQ(1, driver->Status("opens"));
    // A run of the simulated card is not added to it.
    ChildProgram simulated(
        {ADC_ADCCTL_PATH, "acquire", "--count", "1", "--length", "1024", "--append", "--hdf5", file});
    EXPECT_EQ(adctools::kExitFile, simulated.Wait());
    EXPECT_THAT(simulated.Err(), HasSubstr("card_source is driver there, simulated here"));
    // The refused append must leave the file as it was, still readable and with the same hundred
    // acquisitions.
    EXPECT_EQ(100u, ReadRunFile(file).acquisitions);
}

TEST_F(RunOnADriver, EveryFaultLeavesAFileWithEveryAcquisitionBeforeIt)
{
    struct Row {
        const char* name;
        std::function<void(ChildProgram&, DriverProcess&)> fault;
        // Wait() gives 130 both for exit code 130 and for death by SIGINT (128 + 2), and 143
        // likewise for SIGTERM (128 + 15). The end and reason stored in the file are what show
        // that the run closed it in order.
        std::vector<int> statuses;  // what the exit status may be
        std::vector<std::string> ends;
        const char* reason;
    };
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
         "did not report it over within"},
        // Its requests fail then: a start is refused, or a poll never answers "over".
        {"the driver is killed",
         [](ChildProgram&, DriverProcess& d) { d.Stop(SIGKILL); },
         {adctools::kExitCardError, adctools::kExitTimeout},
         {"card failed", "timeout"},
         ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A row may leave the driver dead, so the next one would need a new process; a driver that
        // still runs is kept.
        if (!driver->Running()) driver = std::make_unique<DriverProcess>();
        ASSERT_TRUE(driver->Running()) << driver->Why();
        // Sent again for each row, because a kept driver still carries what an earlier row told
        // it, such as "hold".
        ASSERT_TRUE(driver->World("complete-after 3"));
        const std::string file = (dir / (std::string(row.name) + ".h5")).string();
        // With --count 0 the run has no end of its own, so whatever ends it is the row's fault.
        // The file name may hold spaces: the arguments go to execv without a shell.
        ChildProgram run({ADC_ADCCTL_PATH, "acquire", "--device-root", driver->Root(), "--count", "0",
                          "--length", "1024", "--accumulations", "1", "--interval", "0.01", "--timeout",
                          "0.5", "--hdf5", file, "--json"});
        // The fault must strike a run that already has acquisitions to lose; the check for at
        // least 3 reported ones below rests on this wait.
        ASSERT_TRUE(WaitUntilHolding(file, 3)) << run.Err();
        row.fault(run, *driver);
        const int status = run.Wait();
        EXPECT_THAT(row.statuses, ::testing::Contains(status)) << run.Err();
        // If the output has no count, Member gives -1 and the next check fails, before the cast to
        // unsigned below could hide the sign.
        const long long reported = Member(run.Out(), "count");
        EXPECT_GE(reported, 3) << run.Out();
        const RunFileContents c = ReadRunFile(file);
        ASSERT_TRUE(c.opened) << "the file does not open";
        EXPECT_EQ(std::uint64_t(reported), c.acquisitions);
        // Each series must be as long as the acquisition count, so a fault between two writes may
        // not leave one longer or shorter.
        for (std::uint64_t n : c.series) EXPECT_EQ(c.acquisitions, n);
        EXPECT_THAT(row.ends, ::testing::Contains(c.end));
        // An empty reason in the row matches any text, which is how the killed driver's row leaves
        // the wording open.
        EXPECT_THAT(c.reason, HasSubstr(row.reason));
        EXPECT_THAT(run.Out(), HasSubstr("\"end\":\"" + c.end + "\""));
    }
}

// Runs of the simulated card as programs of their own, with their files
// handled meanwhile as other programs (and people) handle files.
class RunPrograms : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.Made()) << folder.Error();
        dir = folder.Path();
        file = (dir / "run.h5").string();
    }
    // A run until stopped, a few acquisitions a second, once its file holds three.
    std::unique_ptr<ChildProgram> RunUntilStopped()
    {
        // Held by pointer because ChildProgram can be neither copied nor moved. Dropping the
        // pointer kills a run that was not waited for.
        auto run = std::make_unique<ChildProgram>(
            std::vector<std::string>{ADC_ADCCTL_PATH, "acquire", "--count", "0", "--length", "256",
                                     "--accumulations", "1", "--interval", "0.01", "--hdf5", file, "--json"});
        // Gives up after at least 30 s and returns the run all the same, so a test that depends on
        // the three acquisitions checks them itself.
        for (int i = 0; i < 3000 && !(fs::exists(file) && ReadRunFile(file, true).acquisitions >= 3); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return run;
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        // Directory iteration has no defined order; sorting makes the list comparable with a fixed
        // one.
        std::sort(names.begin(), names.end());
        return names;
    }
    adctesting::ScratchFolder folder{"adcctl-run-programs"};
    fs::path dir;
    std::string file;
};

TEST_F(RunPrograms, AKilledRunStaysUnfinishedWhenTheNextOneIsAdded)
{
    auto killed = RunUntilStopped();
    ASSERT_GE(ReadRunFile(file, true).acquisitions, 3u) << killed->Err();
    killed->Signal(SIGKILL);
    // Reaping the process first makes sure nothing more is written, so the count taken next is
    // final.
    killed->Wait();
    const std::uint64_t left = ReadRunFile(file, true).acquisitions;
    const std::vector<std::string> append = {
        ADC_ADCCTL_PATH,   "acquire", "--count",  "2",      "--length", "256",
        "--accumulations", "1",       "--append", "--hdf5", file};
    ChildProgram refused(append);
    EXPECT_EQ(adctools::kExitFile, refused.Wait());
    EXPECT_THAT(refused.Err(), HasSubstr("`h5clear -s " + file + "` clears the mark"));

    // The refusal is already checked by here; only the second half needs the tool.
    if (std::system("command -v h5clear >/dev/null") != 0)
        GTEST_SKIP() << "h5clear (hdf5-tools) is not installed";
    ASSERT_EQ(0, std::system(("h5clear -s '" + file + "'").c_str()));
    ChildProgram added(append);
    ASSERT_EQ(0, added.Wait()) << added.Err();
    const RunFileContents c = ReadRunFile(file);
    ASSERT_TRUE(c.opened);
    ASSERT_EQ(2u, c.runs.size());
    EXPECT_EQ("unfinished", c.runs[0].end);
    EXPECT_THAT(c.runs[0].reason, HasSubstr("killed"));
    EXPECT_EQ("completed", c.runs[1].end);
    // The new run may begin one acquisition before the count seen after the kill: with 5 left,
    // first may be 4 but not 3. The test for zero keeps the unsigned subtraction from wrapping.
    EXPECT_GE(c.runs[1].first, left > 0 ? left - 1 : 0);
    // The value first counts from zero, so a run of two that starts at 5 makes 7 in all.
    EXPECT_EQ(c.runs[1].first + 2, c.acquisitions);
    for (std::uint64_t n : c.series) EXPECT_EQ(c.acquisitions, n);
}

TEST_F(RunPrograms, AFileAnotherRunWritesIsNotReplaced)
{
    auto running = RunUntilStopped();
    ChildProgram force({ADC_ADCCTL_PATH, "acquire", "--count", "5", "--length", "256", "--accumulations", "1",
                        "--force", "--hdf5", file});
    // Even --force does not take a file from a live run. The running one must then finish
    // undisturbed, and the refused one leave nothing beside it in the folder.
    EXPECT_EQ(adctools::kExitFile, force.Wait());
    EXPECT_THAT(force.Err(), HasSubstr("another run is writing " + file));
    running->Signal(SIGINT);
    EXPECT_EQ(130, running->Wait()) << running->Err();
    const RunFileContents c = ReadRunFile(file);
    EXPECT_EQ(std::uint64_t(Member(running->Out(), "count")), c.acquisitions);
    EXPECT_EQ("interrupted", c.end);
    EXPECT_EQ((std::vector<std::string>{"run.h5"}), Names());
}

TEST_F(RunPrograms, ARunWhoseFileLosesItsNameSaysSoAndKeepsItsAcquisitions)
{
    struct Row {
        const char* name;
        std::function<void(const std::string& file, const fs::path& dir)> take;
        bool kept;  // a copy beside: nothing else leads to the run's file
    };
    const Row rows[] = {
        {"replaced",
         [](const std::string& f, const fs::path& d) {
             // The stream is a temporary, closed at the end of this statement, so the text is on
             // disk before the rename puts it in the run's place.
             std::ofstream{(d / "other").string()} << "another program's file";
             fs::rename(d / "other", f);
         },
         true},
        {"removed", [](const std::string& f, const fs::path&) { fs::remove(f); }, true},
        {"renamed", [](const std::string& f, const fs::path& d) { fs::rename(f, d / "moved.h5"); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one file name. What an earlier row left there, such as the other
        // program's text, would otherwise meet the next run.
        for (const auto& e : fs::directory_iterator(dir)) fs::remove(e.path());
        auto run = RunUntilStopped();
        ASSERT_GE(ReadRunFile(file, true).acquisitions, 3u) << run->Err();
        row.take(file, dir);
        // The run has no count to reach, so it ends in time only by noticing the change. On
        // failure the pointer's destructor kills it.
        ASSERT_TRUE(run->EndsWithin(60)) << "the run did not notice";
        EXPECT_EQ(adctools::kExitFile, run->Wait()) << run->Err();
        EXPECT_THAT(run->Err(), HasSubstr(file + " was replaced, renamed or removed by another program"));
        EXPECT_THAT(run->Out(), HasSubstr("\"end\":\"output failed\""));
        const long long reported = Member(run->Out(), "count");
        std::string holder = (dir / "moved.h5").string();
        if (row.kept) {
            std::smatch m;
            // A named copy is needed because the match refers into the string it searched. The
            // pattern stops at white space, so the folder's path must have none.
            const std::string err = run->Err();
            ASSERT_TRUE(std::regex_search(err, m, std::regex("are kept in (\\S+)"))) << err;
            holder = m[1];
        } else {
            EXPECT_THAT(run->Err(), HasSubstr("are in the file that had the name " + file));
        }
        const RunFileContents c = ReadRunFile(holder);
        ASSERT_TRUE(c.opened) << holder;
        EXPECT_EQ(std::uint64_t(reported), c.acquisitions);
        ASSERT_EQ(1u, c.runs.size());
        EXPECT_EQ("output failed", c.runs[0].end);
        // The run must not have written over the file that took its name.
        if (std::string(row.name) == "replaced") {
            EXPECT_EQ("another program's file", [&] {
                std::ifstream in(file);
                return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }());
        }
    }
}

TEST_F(RunPrograms, APipeSeesEachAcquisitionAsItComesAndAReaderThatLeavesEndsTheRun)
{
    int ends[2];
    // Without O_CLOEXEC the child would inherit the reading end too, and closing it here would
    // never break the pipe. The copy dup2 makes as standard output does not carry the flag and
    // survives the exec.
    ASSERT_EQ(0, ::pipe2(ends, O_CLOEXEC));
    ChildProgram::Options options;
    options.outputFd = ends[1];
    ChildProgram run({ADC_ADCCTL_PATH, "acquire", "--count", "0", "--length", "128", "--interval", "0.05",
                      "--ndjson", "-"},
                     options);
    ::close(ends[1]);
    // Two whole lines while the run goes on: each acquisition reaches the pipe once read.
    std::string seen;
    char buffer[4096];
    while (std::count(seen.begin(), seen.end(), '\n') < 2) {
        const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
        // The parent's writing end is closed above, so a run that ends early makes read return 0
        // and fails here instead of blocking forever.
        ASSERT_GT(n, 0) << run.Err();
        seen.append(buffer, std::size_t(n));
    }
    // Zero seconds means a single look: the run is still going, so the lines did not arrive merely
    // because it flushed on exit.
    EXPECT_FALSE(run.EndsWithin(0));
    EXPECT_THAT(seen, ::testing::StartsWith("{\"acquisition\":1,"));
    EXPECT_THAT(seen, HasSubstr("\n{\"acquisition\":2,"));
    ::close(ends[0]);
    // The next write finds no reader. A run killed by SIGPIPE would give 141 (128 + 13) here, so
    // this also shows that it handled the error itself.
    EXPECT_EQ(adctools::kExitFile, run.Wait());
    EXPECT_THAT(run.Err(), HasSubstr("cannot write standard output: Broken pipe"));
}

}  // namespace
