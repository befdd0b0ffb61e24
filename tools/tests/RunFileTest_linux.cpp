// adcctl acquire as a run into HDF5 files, in-process on the simulated card: what
// an existing file gets, what is checked before the card is touched, and the
// file a full disk leaves.

#include <sys/mount.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Adcctl.h"
#include "RunFileReader_linux.h"
#include "ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using adctoolstest::ReadRunFile;
using adctoolstest::RunFileContents;
using ::testing::HasSubstr;

// What one in-process call of adcctl gave back: its exit status and the two streams, kept apart.
struct Ran {
    int status;
    std::string out, err;
};

// Calls adcctl's entry point directly with string streams in place of the standard ones.
// `terminal` tells it whether to behave as if a person were watching, which no string stream could
// show by itself.
Ran Adcctl(const std::vector<std::string>& args, bool terminal = false)
{
    std::vector<const char*> argv = {"adcctl"};
    // These pointers borrow from args, which outlives the call.
    for (const std::string& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    const int status = adctools::RunAdcctl(int(argv.size()), argv.data(), out, err, terminal);
    return {status, out.str(), err.str()};
}

// A whole number member of adcctl's --json object.
long long Member(const std::string& json, const std::string& key)
{
    std::smatch m;
    // No match gives -1, so a test expecting 0 also proves that the member is there.
    if (!std::regex_search(json, m, std::regex("\"" + key + "\":([0-9]+)"))) return -1;
    return std::stoll(m[1]);
}

// Gives each test an empty scratch folder, and paths inside it, so no file of another test can be
// met.
class RunFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.Made()) << folder.Error();
        dir = folder.Path();
    }
    std::string Path(const char* name) const { return (dir / name).string(); }
    adctesting::ScratchFolder folder{"adcctl-run"};
    fs::path dir;
};

TEST_F(RunFiles, ARunKeepsEveryAcquisitionAndSaysItCompleted)
{
    const std::string file = Path("run.h5");
    const Ran r =
        Adcctl({"acquire", "--count", "5", "--length", "256", "--accumulations", "2", "--hdf5", file});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_THAT(r.out, HasSubstr("run: 5 acquisitions of 256 points x 2 accumulations"));
    const RunFileContents c = ReadRunFile(file);
    ASSERT_TRUE(c.opened);
    EXPECT_EQ(5u, c.acquisitions);
    EXPECT_EQ(256u, c.points);
    // The three series must be as long as data, or a reader could not pair an acquisition with its
    // times and temperature.
    for (std::uint64_t n : c.series) EXPECT_EQ(5u, n);
    EXPECT_EQ("completed", c.end);
    // TextAttribute() returns an empty text for a missing attribute too, so this holds whether the
    // reason is absent or blank.
    EXPECT_EQ("", c.reason);
}

TEST_F(RunFiles, TheProgressLineShowsDoneRateAndTimeLeftOnATerminalOnly)
{
    const Ran drawn = Adcctl({"acquire", "--count", "3", "--length", "128"}, true);
    ASSERT_EQ(0, drawn.status) << drawn.err;
    // The leading carriage return is what redraws the line in place. Either wording of the time
    // left passes, as the rate depends on the machine.
    EXPECT_THAT(drawn.err, ::testing::ContainsRegex("\racquisitions: 1 of 3, [0-9.]+ per second, "
                                                    "([0-9.]+ s left|time left unknown)"));
    // The drawn line is closed with a newline, so that what is printed next starts on a line of
    // its own.
    EXPECT_EQ('\n', drawn.err.back());
    const Ran logged = Adcctl({"acquire", "--count", "3", "--length", "128"});
    ASSERT_EQ(0, logged.status);
    EXPECT_THAT(logged.err, ::testing::Not(HasSubstr("\r")));
    EXPECT_THAT(logged.out, HasSubstr("run: 3 acquisitions of 128 points x 16 accumulations"));
}

// Each row starts from a file of 3 acquisitions and runs 2 more against it: 5 afterwards means
// appended, 2 replaced, and 3 that the refused run left the file as it was.
TEST_F(RunFiles, AnExistingFileIsKeptUnlessAppendedToOrReplaced)
{
    struct Row {
        const char* name;
        std::vector<std::string> extra;
        int status;
        std::uint64_t after;  // acquisitions in the file afterwards
        const char* says;
    };
    const Row rows[] = {
        {"refused", {}, adctools::kExitFile, 3, "exists: --append adds to it, --force replaces it"},
        {"appended", {"--append"}, 0, 5, ""},
        {"other points",
         {"--append", "--length", "512"},
         adctools::kExitFile,
         3,
         "points is 256 there, 512 here"},
        {"other trigger",
         {"--append", "--trigger", "1"},
         adctools::kExitFile,
         3,
         "trigger is 0 there, 1 here"},
        {"other accumulations",
         {"--append", "--accumulations", "3"},
         adctools::kExitFile,
         3,
         "accumulations_run is 1 there, 3 here"},
        {"other card", {"--append", "--card", "isa"}, adctools::kExitFile, 3, "card_type"},
        {"replaced", {"--force"}, 0, 2, ""},
        {"both", {"--append", "--force"}, adctools::kExitUsage, 3, "do not go together"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string file = Path("existing.h5");
        // Removed first, so that the run making the starting file does not itself meet an existing
        // one.
        fs::remove(file);
        ASSERT_EQ(
            0, Adcctl({"acquire", "--count", "3", "--length", "256", "--accumulations", "1", "--hdf5", file})
                   .status);
        std::vector<std::string> args = {"acquire",         "--count", "2",      "--length", "256",
                                         "--accumulations", "1",       "--hdf5", file};
        // A later value of the same option counts.
        args.insert(args.end(), row.extra.begin(), row.extra.end());
        const Ran r = Adcctl(args);
        EXPECT_EQ(row.status, r.status) << r.err;
        // Rows that succeed have an empty text here, which matches anything.
        EXPECT_THAT(r.err, HasSubstr(row.says));
        const RunFileContents c = ReadRunFile(file);
        ASSERT_TRUE(c.opened);
        EXPECT_EQ(row.after, c.acquisitions);
        for (std::uint64_t n : c.series) EXPECT_EQ(row.after, n);
        // Holds for the refused rows as well: a refusal must not alter the end recorded by the
        // first run.
        EXPECT_EQ("completed", c.end);
    }
}

TEST_F(RunFiles, TheFileIsCheckedBeforeTheCardIsTouched)
{
    // No driver serves a card in that folder: a card touched would end with 1.
    const std::string nowhere = Path("no-driver");
    fs::create_directories(nowhere);
    const Ran r =
        Adcctl({"acquire", "--device-root", nowhere, "--count", "2", "--hdf5", Path("missing/run.h5")});
    // Both the folder "missing" and the card are absent, so the exit status shows which was looked
    // at first.
    EXPECT_EQ(adctools::kExitFile, r.status);
    EXPECT_THAT(r.err, HasSubstr("cannot write " + Path("missing/run.h5") + ": No such file or directory"));
    EXPECT_THAT(r.err, ::testing::Not(HasSubstr("no card")));

    // The card is then missing: the file this run made is not left behind.
    const Ran noCard =
        Adcctl({"acquire", "--device-root", nowhere, "--count", "2", "--hdf5", Path("run.h5")});
    EXPECT_EQ(adctools::kExitCardError, noCard.status);
    EXPECT_THAT(noCard.err, HasSubstr("no card found"));
    EXPECT_FALSE(fs::exists(Path("run.h5")));
    // Nor any file it was made under.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
    // Listing the whole folder also catches a leftover under a name the test does not know.
    EXPECT_THAT(left, ::testing::ElementsAre("no-driver"));
}

// Unlike a missing card, a card that was started but never ended leaves its file behind, with no
// acquisitions and the timeout as its end.
TEST_F(RunFiles, ACardThatNeverEndsLeavesAFileSayingSo)
{
    const std::string file = Path("held.h5");
    const Ran r =
        Adcctl({"acquire", "--sim-hold", "--count", "3", "--timeout", "0.05", "--hdf5", file, "--json"});
    EXPECT_EQ(adctools::kExitTimeout, r.status);
    EXPECT_EQ(0, Member(r.out, "count"));
    const RunFileContents c = ReadRunFile(file);
    ASSERT_TRUE(c.opened);
    EXPECT_EQ(0u, c.acquisitions);
    EXPECT_EQ("timeout", c.end);
    // The message counts acquisitions from 1, so the first one fails while the count of finished
    // ones is 0.
    EXPECT_THAT(c.reason, HasSubstr("acquisition 1 did not end within 0.05 s"));
}

TEST_F(RunFiles, BadRunCommandLinesAreUsageErrors)
{
    const std::string file = Path("x.h5");
    // Each line breaks a single rule, either a value out of range or options that do not fit
    // together, so a failure points at that rule.
    const std::vector<std::string> lines[] = {
        {"acquire", "--count", "2", "--csv", Path("x.csv")},
        {"acquire", "--hdf5", file, "--plot", Path("x.svg")},
        {"acquire", "--hdf5", "-"},
        {"acquire", "--hdf5", ""},
        {"acquire", "--count", "-1"},
        {"acquire", "--interval", "-0.5", "--count", "2"},
        {"acquire", "--compress", "10", "--hdf5", file},
        {"acquire", "--append"},
        {"acquire", "--force"},
    };
    for (const auto& line : lines) {
        SCOPED_TRACE(line.back());
        const Ran r = Adcctl(line);
        EXPECT_EQ(adctools::kExitUsage, r.status) << r.err;
        // Several lines name x.h5, so its absence shows that the command line is judged before any
        // file is made.
        EXPECT_FALSE(fs::exists(file));
    }
}

// A filesystem of its own, so small that a run fills it; unmounted in every path.
class FullDisk : public RunFiles {
protected:
    void SetUp() override
    {
        RunFiles::SetUp();
        mount = (dir / "small").string();
        fs::create_directories(mount);
        // Mounting takes privileges an ordinary user lacks, so a refusal skips the test instead of
        // failing it. The leading :: is needed because the member named mount hides the function.
        if (::mount("tmpfs", mount.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=2m") != 0)
            GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
        // Set only after the mount succeeded, as TearDown() also runs after a skip and must then
        // unmount nothing.
        mounted = true;
    }
    void TearDown() override
    {
        // MNT_DETACH takes the mount out of the tree even while something still has it open. It
        // has to go before the scratch folder, a member destroyed after TearDown(), is cleared
        // away.
        if (mounted) ::umount2(mount.c_str(), MNT_DETACH);
        RunFiles::TearDown();
    }
    std::string mount;
    bool mounted = false;
};

TEST_F(FullDisk, LeavesAFileWithEveryAcquisitionWrittenBeforeIt)
{
    const std::string file = mount + "/run.h5";
    // With --count 0, only the full filesystem ends this run. At 4 bytes a word an acquisition
    // takes 2 x 16300 x 4 = 130,400 bytes, so 2 MiB holds about 16 at the most, comfortably more
    // than the 5 required below.
    const Ran r = Adcctl({"acquire", "--count", "0", "--length", "16300", "--accumulations", "1",
                          "--sim-polls", "0", "--compress", "0", "--hdf5", file, "--json"});
    EXPECT_EQ(adctools::kExitFile, r.status) << r.err;
    EXPECT_THAT(r.err, HasSubstr("is full"));
    const long long kept = Member(r.out, "count");
    EXPECT_GE(kept, 5);
    const RunFileContents c = ReadRunFile(file);
    ASSERT_TRUE(c.opened);
    // The count reported and the extent on disk must agree: an acquisition that did not fit may
    // appear in neither.
    EXPECT_EQ(std::uint64_t(kept), c.acquisitions);
    for (std::uint64_t n : c.series) EXPECT_EQ(c.acquisitions, n);
    EXPECT_EQ("output failed", c.end);
    EXPECT_THAT(c.reason, HasSubstr("is full"));
    // The last acquisition is whole: its words are the card's, not zeros.
    ASSERT_EQ(2u * 16300u, c.last.size());
    // HDF5 reads space that was never written as zeros by default, so a nonzero last word of word
    // 2 and first word of word 1 show that both ends of the acquisition reached the file.
    EXPECT_NE(0u, c.last.back());
    EXPECT_NE(0u, c.last.front());
}

}  // namespace
