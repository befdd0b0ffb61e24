// adcctl acquire as a run into HDF5 files, in-process on the simulated card: what
// an existing file gets, what is checked before the card is touched, what a
// name that is no regular file gets, each run of a file as a run of its own,
// and the file a full disk leaves.

#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Adcctl.h"
#include "CardKind.h"
#include "RunCommand.h"
#include "RunFileReader.h"
#include "ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using adcrunfiletest::ReadRunFile;
using adcrunfiletest::RunFileContents;
using ::testing::HasSubstr;
using ::testing::Not;

// What one call of adcctl leaves behind. The two streams stay apart because several tests check
// which of them carries the data and which the summary or the refusal.
struct Ran {
    int status;
    std::string out, err;
};

// Calls RunAdcctl in this process and collects both streams in memory. The flag terminal is handed
// on as it is; the progress line test passes true, the other calls take the default.
Ran Adcctl(const std::vector<std::string>& args, bool terminal = false)
{
    // The pointers lead into the strings of args, which outlive the call. Slot 0 holds the
    // program's name, as in a real argv.
    std::vector<const char*> argv = {"adcctl"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    const int status = adctools::RunAdcctl(int(argv.size()), argv.data(), out, err, terminal);
    return {status, out.str(), err.str()};
}

// A whole number member of adcctl's --json object.
long long Member(const std::string& json, const std::string& key)
{
    std::smatch m;
    // Digits alone match, so -1 cannot be mistaken for a value read: it means the member is absent
    // or not a plain number. From "count":12 the result is 12.
    if (!std::regex_search(json, m, std::regex("\"" + key + "\":([0-9]+)"))) return -1;
    return std::stoll(m[1]);
}

// The whole content of a file as one string. A file that cannot be opened gives an empty string
// too, so callers that compare before and after also check that the name is still there.
std::string Bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names in a folder, sorted.
std::vector<std::string> Names(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // A directory iterator gives names in no set order; sorting lets the tests compare against a
    // fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// GoogleTest makes a new fixture object for each test, so each one starts with a scratch folder of
// its own and may reuse file names freely.
class RunFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no test works with an empty
        // dir.
        ASSERT_TRUE(folder.Made()) << folder.Error();
        dir = folder.Path();
    }
    std::string Path(const char* name) const { return (dir / name).string(); }
    // A run file of `count` acquisitions of 256 points, 1 accumulation.
    void Make(const std::string& file, int count, std::vector<std::string> extra = {})
    {
        // Without --append or --force an existing file is refused, so a leftover of an earlier row
        // has to go first. Removing a file that is not there is no error.
        fs::remove(file);
        std::vector<std::string> args = {"acquire",  "--count", std::to_string(count),
                                         "--length", "256",     "--accumulations",
                                         "1",        "--hdf5",  file};
        // The extra options go last because a later value of the same option replaces an earlier
        // one.
        args.insert(args.end(), extra.begin(), extra.end());
        const Ran r = Adcctl(args);
        // An ASSERT in a helper leaves the helper alone: the calling test is marked as failed but
        // goes on.
        ASSERT_EQ(0, r.status) << r.err;
    }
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
    // Each entry of series is the length of one per-acquisition column; they must agree with the
    // number of acquisitions, or rows of different columns would no longer belong together.
    for (std::uint64_t n : c.series) EXPECT_EQ(5u, n);
    EXPECT_EQ("completed", c.end);
    EXPECT_EQ("", c.reason);
}

TEST_F(RunFiles, TheProgressLineShowsDoneRateAndTimeLeftOnATerminalOnly)
{
    const Ran drawn = Adcctl({"acquire", "--count", "3", "--length", "128"}, true);
    ASSERT_EQ(0, drawn.status) << drawn.err;
    // The carriage return lets the line be redrawn in place. Rate and time left depend on the
    // clock, so the pattern takes any number, and also a time left that is not known yet.
    EXPECT_THAT(drawn.err, ::testing::ContainsRegex("\racquisitions: 1 of 3, [0-9.]+ per second, "
                                                    "([0-9.]+ s left|time left unknown)"));
    // The last drawing is closed with a newline, so that what is printed next does not land on the
    // progress line.
    EXPECT_EQ('\n', drawn.err.back());
    const Ran logged = Adcctl({"acquire", "--count", "3", "--length", "128"});
    ASSERT_EQ(0, logged.status);
    EXPECT_THAT(logged.err, ::testing::Not(HasSubstr("\r")));
    // No --accumulations was given: 16 is the default that the summary reports.
    EXPECT_THAT(logged.out, HasSubstr("run: 3 acquisitions of 128 points x 16 accumulations"));
}

TEST_F(RunFiles, AnExistingFileIsKeptUnlessAppendedToOrReplaced)
{
    // Each row starts from a file of 3 acquisitions and asks for 2 more with the extra options. An
    // append therefore ends at 3 + 2 = 5, a replacement at 2 and a refusal at 3.
    struct Row {
        const char* name;
        std::vector<std::string> extra;
        int status;
        std::uint64_t after;  // acquisitions in the file afterwards
        // Looked for in standard error. An empty text is found in any string, so the rows that
        // succeed ask nothing of that stream.
        const char* says;
    };
    // Each mismatch row changes one setting against the first run, so the message must name that
    // setting with the file's value first and the new run's value second.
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
        {"other card",
         {"--append", "--card", "isa"},
         adctools::kExitFile,
         3,
         "card_name is wdm there, isa here"},
        {"other sensor",
         {"--append", "--sensor", "tsic"},
         adctools::kExitFile,
         3,
         "sensor is pt100 there, tsic here"},
        {"replaced", {"--force"}, 0, 2, ""},
        {"both", {"--append", "--force"}, adctools::kExitUsage, 3, "do not go together"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string file = Path("existing.h5");
        fs::remove(file);
        ASSERT_EQ(
            0, Adcctl({"acquire", "--count", "3", "--length", "256", "--accumulations", "1", "--hdf5", file})
                   .status);
        std::vector<std::string> args = {"acquire",         "--count", "2",      "--length", "256",
                                         "--accumulations", "1",       "--hdf5", file};
        // A later value of the same option counts.
        args.insert(args.end(), row.extra.begin(), row.extra.end());
        // Taken after the first run has ended and right before the second, so a difference can
        // come from the second run alone.
        const std::string before = Bytes(file);
        const Ran r = Adcctl(args);
        EXPECT_EQ(row.status, r.status) << r.err;
        EXPECT_THAT(r.err, HasSubstr(row.says));
        const RunFileContents c = ReadRunFile(file);
        ASSERT_TRUE(c.opened);
        EXPECT_EQ(row.after, c.acquisitions);
        for (std::uint64_t n : c.series) EXPECT_EQ(row.after, n);
        // This holds for refused rows as well: the file then still carries the end state of its
        // first run.
        EXPECT_EQ("completed", c.end);
        // A refused run leaves the file as it was, to the byte.
        if (row.status != 0) {
            // Compared inside EXPECT_TRUE because EXPECT_EQ would print both binary files when
            // they differ.
            EXPECT_TRUE(before == Bytes(file));
        }
        // No second name may remain, such as a temporary file the new content was prepared in.
        EXPECT_THAT(Names(dir), ::testing::ElementsAre("existing.h5"));
    }
}

TEST_F(RunFiles, AnAppendKeepsTheFilesCompressionOrRefusesAnotherOne)
{
    // Tells which --compress an append may name. Naming none keeps the file's level, naming the
    // same level is accepted, and another level is refused before anything is added.
    struct Row {
        const char* made;  // --compress of the file's first run
        std::vector<std::string> append;
        int status;
        std::uint64_t after;
        const char* says;
    };
    const Row rows[] = {
        {"1", {}, 0, 5, ""},
        {"0", {}, 0, 5, ""},
        {"6", {"--compress", "6"}, 0, 5, ""},
        {"1",
         {"--compress", "0"},
         adctools::kExitFile,
         3,
         "--compress 0: FILE is compressed at deflate level 1"},
        {"0", {"--compress", "6"}, adctools::kExitFile, 3, "--compress 6: FILE is not compressed"},
    };
    for (const Row& row : rows) {
        // The last append argument is the level itself, so the trace shows for instance "made with
        // --compress 1, appended with 0".
        SCOPED_TRACE(std::string("made with --compress ") + row.made + ", appended with " +
                     (row.append.empty() ? "none" : row.append.back()));
        const std::string file = Path("compressed.h5");
        Make(file, 3, {"--compress", row.made});
        std::vector<std::string> args = {"acquire",         "--count", "2",        "--length", "256",
                                         "--accumulations", "1",       "--append", "--hdf5",   file};
        args.insert(args.end(), row.append.begin(), row.append.end());
        const Ran r = Adcctl(args);
        EXPECT_EQ(row.status, r.status) << r.err;
        // The scratch folder's path is known at run time only, so the table writes FILE and the
        // real path is put in here.
        EXPECT_THAT(r.err, HasSubstr(std::regex_replace(row.says, std::regex("FILE"), file)));
        const RunFileContents c = ReadRunFile(file);
        ASSERT_TRUE(c.opened);
        EXPECT_EQ(row.after, c.acquisitions);
        // The level must still be the one of the first run, after an append and after a refusal.
        // Level 0 stands for a file without compression.
        EXPECT_EQ(std::atoi(row.made), c.deflate);
        // Read whole, as the documentation's example reads it.
        EXPECT_TRUE(c.wholeReadable);
    }
}

TEST_F(RunFiles, ARunThatKeepsNothingLeavesEveryFileAsItWas)
{
    // No driver serves a card in that folder.
    const std::string nowhere = Path("no-driver");
    // The folder exists but is empty, so the run fails for want of a card and not for a wrong
    // path.
    fs::create_directories(nowhere);
    // Each row is a run that ends before its first acquisition is kept: either the held simulated
    // card runs into the timeout of 0.05 s, or there is no card at all.
    struct Row {
        const char* name;
        bool existing;  // a file of 4 acquisitions is there first
        std::vector<std::string> args;
        int status;
    };
    const Row rows[] = {
        {"a new file, the card never ends",
         false,
         {"--sim-hold", "--timeout", "0.05"},
         adctools::kExitTimeout},
        {"--force, the card never ends",
         true,
         {"--force", "--sim-hold", "--timeout", "0.05"},
         adctools::kExitTimeout},
        {"--force, no card", true, {"--force", "--device-root", nowhere}, adctools::kExitCardError},
        {"--append, the card never ends",
         true,
         {"--append", "--sim-hold", "--timeout", "0.05"},
         adctools::kExitTimeout},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string file = Path("kept.h5");
        fs::remove(file);
        if (row.existing) Make(file, 4);
        // With no file beforehand the empty string is a mere filler; the comparison below is
        // skipped for that row.
        const std::string before = row.existing ? Bytes(file) : "";
        std::vector<std::string> args = {"acquire",         "--count", "3",      "--length", "256",
                                         "--accumulations", "1",       "--json", "--hdf5",   file};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const Ran r = Adcctl(args);
        EXPECT_EQ(row.status, r.status) << r.err;
        // Works both ways: an existing file must still be there, and a run that kept nothing must
        // not leave a new one.
        EXPECT_EQ(row.existing, fs::exists(file));
        if (row.existing) {
            EXPECT_TRUE(before == Bytes(file)) << "the file changed";
        }
        // Nor any file it was made under.
        std::vector<std::string> expected = {"no-driver"};
        // The expected list has to be in sorted order like the result of Names, and "kept.h5"
        // sorts before "no-driver".
        if (row.existing) expected.insert(expected.begin(), "kept.h5");
        EXPECT_EQ(expected, Names(dir));
        if (row.status == adctools::kExitTimeout) {
            // A timed-out run still prints its JSON object. Member gives -1 for a missing member,
            // so 0 proves that the count was really reported.
            EXPECT_EQ(0, Member(r.out, "count")) << r.out;
        }
    }
}

// What no run file may replace: the run refuses it, however it was asked, and
// it stays what it was. (The system's own /dev/null and /dev/stdout are such
// names: a device and a link into /proc.)
TEST_F(RunFiles, ANameThatIsNoRegularFileIsRefusedAndLeftAlone)
{
    // One kind of name that is not a regular file. make puts it at the given path and returns
    // false with errno set when the system refuses; says is the part of the message that follows
    // the name.
    struct Fixture {
        const char* name;
        std::function<bool(const std::string&)> make;
        const char* says;
        // The type of the name itself, not of what it leads to: a link to a device is expected to
        // remain a symlink.
        fs::file_type type;
    };
    const Fixture fixtures[] = {
        {"a device",
         [](const std::string& p) { return ::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
         "is a character device", fs::file_type::character},
        {"a link to a device",
         [](const std::string& p) {
             // The device is made beside the link under its own name, so this folder holds two
             // entries. If mknod fails, symlink is not tried and errno still tells why.
             return ::mknod((p + "-device").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 &&
                    ::symlink((p + "-device").c_str(), p.c_str()) == 0;
         },
         "is a character device", fs::file_type::symlink},
        {"a FIFO", [](const std::string& p) { return ::mkfifo(p.c_str(), 0644) == 0; }, "is a FIFO",
         fs::file_type::fifo},
        {"a socket",
         [](const std::string& p) {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address = {};
             address.sun_family = AF_UNIX;
             // The address starts zeroed and the copy stops one byte short, so the path in it
             // stays terminated.
             std::strncpy(address.sun_path, p.c_str(), sizeof address.sun_path - 1);
             const bool bound =
                 fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
             // It is bind that creates the name in the folder. Closing the descriptor does not
             // remove it, so the socket file is still there for the run to meet.
             if (fd >= 0) ::close(fd);
             return bound;
         },
         "is a socket", fs::file_type::socket},
        {"a folder", [](const std::string& p) { return fs::create_directory(p); }, "is a folder",
         fs::file_type::directory},
        {"a link to standard output",
         [](const std::string& p) { return ::symlink("/proc/self/fd/1", p.c_str()) == 0; },
         "is a descriptor of a process", fs::file_type::symlink},
    };
    // A plain run, a replacement and an append: six kinds of name times three ways make 18
    // combinations, and the refusal must be the same in each.
    const std::vector<std::string> ways[] = {{}, {"--force"}, {"--append"}};
    for (const Fixture& f : fixtures) {
        for (const auto& way : ways) {
            SCOPED_TRACE(std::string(f.name) + (way.empty() ? "" : ", " + way.front()));
            // A fresh folder for each combination, so that nothing made for one of them stands in
            // the way of the next.
            adctesting::ScratchFolder here{"adcctl-run-special"};
            const std::string name = (here.Path() / "run.h5").string();
            if (!f.make(name)) {
                // A device node needs root; every other row still runs.
                ASSERT_EQ(EPERM, errno) << "cannot make " << f.name << " here: " << std::strerror(errno);
                continue;
            }
            // Taken once the fixture stands, so it includes the extra device node of the link row.
            const std::vector<std::string> before = Names(here.Path());
            std::vector<std::string> args = {"acquire", "--count", "2", "--length", "128", "--hdf5", name};
            args.insert(args.end(), way.begin(), way.end());
            const Ran r = Adcctl(args);
            EXPECT_EQ(adctools::kExitFile, r.status) << r.err;
            EXPECT_THAT(r.err, HasSubstr(name + " " + f.says));
            // That hint belongs to the refusal of an existing run file. Here it would promise
            // something --force does not do.
            EXPECT_THAT(r.err, Not(HasSubstr("--force replaces it")));
            // symlink_status does not follow links. With fs::status the link to a device would be
            // reported as a character device, and a link replaced by its target would go
            // unnoticed.
            EXPECT_EQ(f.type, fs::symlink_status(name).type());
            EXPECT_EQ(before, Names(here.Path()));
        }
    }
}

TEST_F(RunFiles, ForceReplacesTheFileALinkNamesAndKeepsItsMode)
{
    const std::string file = Path("data.h5"), link = Path("latest.h5");
    Make(file, 3);
    // A mode narrower than a new file usually gets, so that a replacement which forgets to carry
    // the mode over is seen.
    ASSERT_EQ(0, ::chmod(file.c_str(), 0600));
    // The target is relative and is resolved from the link's own folder; the text of the link is
    // compared again after the run.
    fs::create_symlink("data.h5", link);
    const Ran r = Adcctl(
        {"acquire", "--count", "2", "--length", "256", "--accumulations", "1", "--force", "--hdf5", link});
    ASSERT_EQ(0, r.status) << r.err;
    // Renaming a new file over the given name would turn the link into a regular file and leave
    // data.h5 with its 3 acquisitions. The replacement has to happen at the link's target.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::path("data.h5"), fs::read_symlink(link));
    EXPECT_EQ(fs::perms(0600), fs::status(file).permissions() & fs::perms::mask);
    // Read through data.h5 and not through the link, which shows that the target itself got the 2
    // new acquisitions.
    EXPECT_EQ(2u, ReadRunFile(file).acquisitions);
    EXPECT_THAT(Names(dir), ::testing::ElementsAre("data.h5", "latest.h5"));
}

TEST_F(RunFiles, WhatIsNoRunFileIsRefusedForAnAppendAndLeftAsItWas)
{
    // Each row makes a file that exists but cannot take an append, and names the reason that must
    // follow the path in the message.
    struct Row {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* says;
    };
    const Row rows[] = {
        {"an empty file", [](const std::string& p) { std::ofstream{p}; }, "is empty, not a run file"},
        {"a text file", [](const std::string& p) { std::ofstream{p} << "point,word1,word2\n"; },
         "is not an HDF5 file"},
        {"a run of the earlier layout",
         [](const std::string& p) {
             // Builds a valid HDF5 file with one block of 1 x 2 x 256 words and three series of
             // one element each. It opens without error, so the refusal has to come from looking
             // at what it holds.
             const hid_t f = H5Fcreate(p.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
             const hsize_t dims[3] = {1, 2, 256};
             const hid_t space = H5Screate_simple(3, dims, nullptr);
             // The new dataset is closed straight away without any values written; names, types
             // and shapes are what this fixture provides.
             H5Dclose(H5Dcreate2(f, "data", H5T_STD_U32LE, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
             for (const char* series : {"start_time", "end_time", "temperature"}) {
                 const hsize_t one = 1;
                 const hid_t s = H5Screate_simple(1, &one, nullptr);
                 H5Dclose(H5Dcreate2(f, series, H5T_STD_I64LE, s, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
                 H5Sclose(s);
             }
             H5Sclose(space);
             H5Fclose(f);
         },
         "holds a run of an earlier layout"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string file = Path("other.h5");
        fs::remove(file);
        row.make(file);
        const std::string before = Bytes(file);
        // The time of the last write also catches a file that was rewritten with the very same
        // bytes, which the comparison of contents cannot see.
        const auto written = fs::last_write_time(file);
        const Ran r = Adcctl({"acquire", "--count", "2", "--length", "256", "--append", "--hdf5", file});
        EXPECT_EQ(adctools::kExitFile, r.status) << r.err;
        EXPECT_THAT(r.err, HasSubstr(file + " " + row.says));
        EXPECT_TRUE(before == Bytes(file)) << "the file changed";
        EXPECT_EQ(written, fs::last_write_time(file));
        EXPECT_THAT(Names(dir), ::testing::ElementsAre("other.h5"));
    }
}

TEST_F(RunFiles, EachRunOfAFileIsARunOfItsOwn)
{
    const std::string file = Path("runs.h5");
    Make(file, 3);
    // Kept in a variable because the same arguments are needed again below to work out the command
    // line the file should have recorded.
    const std::vector<std::string> second = {"acquire", "--count",         "2",      "--length",
                                             "256",     "--accumulations", "1",      "--sim-seed",
                                             "9",       "--append",        "--hdf5", file};
    const Ran r = Adcctl(second);
    ASSERT_EQ(0, r.status) << r.err;
    // 3 acquisitions from Make and 2 from this run give 5, and the summary has to tell the old
    // ones from the new.
    EXPECT_THAT(r.out, HasSubstr("(5 acquisitions, 3 of them from before; run 2 of the file)"));
    // A run that keeps nothing adds no run.
    EXPECT_EQ(adctools::kExitTimeout,
              Adcctl({"acquire", "--count", "2", "--length", "256", "--accumulations", "1", "--sim-hold",
                      "--timeout", "0.05", "--append", "--hdf5", file})
                  .status);
    const RunFileContents c = ReadRunFile(file);
    ASSERT_TRUE(c.opened);
    EXPECT_EQ(5u, c.acquisitions);
    ASSERT_EQ(2u, c.runs.size());
    // first is the row at which a run begins, counted from 0 over the whole file: the first run
    // fills rows 0 to 2, the second starts at row 3.
    EXPECT_EQ(0u, c.runs[0].first);
    EXPECT_EQ(3u, c.runs[1].first);
    // Zeroed, and gethostname gets one byte less than the size, so the name is terminated even
    // when it has to be cut.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    for (const auto& run : c.runs) {
        EXPECT_EQ("completed", run.end);
        EXPECT_EQ("", run.reason);
        EXPECT_EQ("simulated", run.source);
        EXPECT_EQ(host, run.host);
        EXPECT_EQ(adccard::LibraryVersion(), run.version);
    }
    // The first run must keep its own command line; an append that overwrote it would show up
    // here.
    EXPECT_THAT(c.runs[0].commandLine, Not(HasSubstr("--append")));
    // The expected text is made by CommandLineText from the same arguments, so this test follows
    // its format without spelling it out.
    std::vector<const char*> argv = {"adcctl"};
    for (const std::string& a : second) argv.push_back(a.c_str());
    EXPECT_EQ(adctools::CommandLineText(int(argv.size()), argv.data()), c.runs[1].commandLine);
    EXPECT_EQ("simulated", c.source);
    EXPECT_EQ("completed", c.end);
    // Every row's times and temperature, the earlier run's too, as the card gave them.
    ASSERT_EQ(5u, c.start.size());
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_GT(c.start[i], 0);
        EXPECT_LE(c.start[i], c.end_[i]);
        if (i > 0) {
            // Acquisitions may not overlap. At i = 3 this compares the last row of the first run
            // with the first row of the second, so the order must hold across the append too.
            EXPECT_LE(c.end_[i - 1], c.start[i]);
        }
        // 25 degrees is what the simulated card gives when no --sim-temperature is set, with a
        // little room for its variation.
        EXPECT_NEAR(25.0, c.temperature[i], 0.2);
    }
}

TEST_F(RunFiles, AColumnLeftLongerByAKilledWriterIsTakenBackByTheNextRun)
{
    const std::string file = Path("uneven.h5");
    Make(file, 3);
    {
        // As a writer killed between its columns leaves them.
        const hid_t f = H5Fopen(file.c_str(), H5F_ACC_RDWR, H5P_DEFAULT);
        const hid_t d = H5Dopen2(f, "start_time", H5P_DEFAULT);
        const hsize_t four = 4;
        // Now start_time has 4 elements while the other columns still have 3. The fourth belongs
        // to no complete acquisition.
        ASSERT_GE(H5Dset_extent(d, &four), 0);
        H5Dclose(d);
        // Both handles are closed before the run opens the file, so the longer column is on disk
        // and nothing here still holds the file.
        H5Fclose(f);
    }
    const Ran r = Adcctl(
        {"acquire", "--count", "2", "--length", "256", "--accumulations", "1", "--append", "--hdf5", file});
    ASSERT_EQ(0, r.status) << r.err;
    const RunFileContents c = ReadRunFile(file);
    EXPECT_EQ(5u, c.acquisitions);
    // The append must start at row 3 and not at row 4: 3 + 2 gives 5 in each column, where a stray
    // element kept in start_time would give 6.
    for (std::uint64_t n : c.series) EXPECT_EQ(5u, n);
    ASSERT_EQ(2u, c.runs.size());
    EXPECT_EQ(3u, c.runs[1].first);
}

TEST_F(RunFiles, TheLegacyCardRecordsItsPt100)
{
    const std::string file = Path("legacy.h5");
    const Ran r = Adcctl({"acquire", "--card", "legacy", "--sensor", "pt100", "--sim-temperature", "31",
                          "--count", "2", "--length", "500", "--hdf5", file});
    ASSERT_EQ(0, r.status) << r.err;
    // Only the first digit is compared, because the simulated reading moves around 31; the
    // recorded values are checked with a tolerance below.
    EXPECT_THAT(r.out, HasSubstr("temperature: 3"));
    const RunFileContents c = ReadRunFile(file);
    EXPECT_EQ("pt100", c.sensor);
    ASSERT_EQ(2u, c.temperature.size());
    for (float t : c.temperature) EXPECT_NEAR(31.0, t, 0.5);
    // The card has no other sensor: a run cannot record one.
    const Ran analog = Adcctl({"acquire", "--card", "legacy", "--sensor", "analog", "--count", "2"});
    EXPECT_EQ(adctools::kExitUsage, analog.status);
    EXPECT_THAT(analog.err, HasSubstr("--sensor analog: the legacy card has a PT100 only"));
}

TEST_F(RunFiles, TheFileIsCheckedBeforeTheCardIsTouched)
{
    // No driver serves a card in that folder: a card touched would end with 1.
    const std::string nowhere = Path("no-driver");
    fs::create_directories(nowhere);
    // Two things are wrong at once, the missing folder and the missing card. Which of them is
    // reported shows which check comes first.
    const Ran r =
        Adcctl({"acquire", "--device-root", nowhere, "--count", "2", "--hdf5", Path("missing/run.h5")});
    EXPECT_EQ(adctools::kExitFile, r.status);
    EXPECT_THAT(r.err, HasSubstr("cannot write " + Path("missing/run.h5") + ": No such file or directory"));
    EXPECT_THAT(r.err, Not(HasSubstr("no card")));
    // Nor is a run of another card source added to a file.
    Make(Path("simulated.h5"), 2);
    // Length and accumulations match the file, which leaves the card source as the difference to
    // report. With --device-root the run counts as one from the driver, while the file was made on
    // the simulated card.
    const Ran other = Adcctl({"acquire", "--device-root", nowhere, "--count", "2", "--length", "256",
                              "--accumulations", "1", "--append", "--hdf5", Path("simulated.h5")});
    EXPECT_EQ(adctools::kExitFile, other.status);
    EXPECT_THAT(other.err, HasSubstr("card_source is simulated there, driver here"));
    EXPECT_THAT(other.err, Not(HasSubstr("no card")));
}

TEST_F(RunFiles, BadRunCommandLinesAreUsageErrors)
{
    const std::string file = Path("x.h5");
    // Each line breaks one rule: options that do not go together, values out of range, an output
    // name HDF5 cannot use, or a file option without a file.
    const std::vector<std::string> lines[] = {
        {"acquire", "--count", "2", "--plot", Path("x.svg")},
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
        // A usage error has to be found before any output is created, so the file must not appear,
        // not even an empty one.
        EXPECT_FALSE(fs::exists(file));
    }
}

// The words of every acquisition, word 1 then word 2, as each form carries them.
std::vector<std::uint32_t> WordsOfCsv(const std::string& text, std::uint64_t& acquisitions)
{
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ("acquisition,point,word1,word2", line);
    std::vector<std::uint32_t> w1, w2, words;
    std::uint64_t current = 0;
    // CSV has both words of a point side by side, while the result wants the whole of word 1 and
    // then the whole of word 2. The rows 1,0,10,20 and 1,1,11,21 become 10 11 20 21.
    auto flush = [&] {
        words.insert(words.end(), w1.begin(), w1.end());
        words.insert(words.end(), w2.begin(), w2.end());
        w1.clear();
        w2.clear();
    };
    while (std::getline(in, line)) {
        unsigned long long n = 0, point = 0, a = 0, b = 0;
        EXPECT_EQ(4, std::sscanf(line.c_str(), "%llu,%llu,%llu,%llu", &n, &point, &a, &b)) << line;
        // Acquisitions are numbered from 1 and current starts at 0, so the first row lands here as
        // well and flushes two empty vectors.
        if (n != current) {
            flush();
            EXPECT_EQ(current + 1, n);
            current = n;
        }
        // The points collected so far give the next expected number, so points must count up from
        // 0 without a gap and start again with each acquisition.
        EXPECT_EQ(w1.size(), point);
        w1.push_back(std::uint32_t(a));
        w2.push_back(std::uint32_t(b));
    }
    // No later row follows to flush the last acquisition.
    flush();
    acquisitions = current;
    return words;
}

// One line is one acquisition. The checks also pin the order of the leading members, the
// temperature near 25 and the 256 points, so the function suits runs made with 1 accumulation on
// the wdm card.
std::vector<std::uint32_t> WordsOfNdjson(const std::string& text, std::uint64_t& acquisitions)
{
    std::istringstream in(text);
    std::string line;
    std::vector<std::uint32_t> words;
    acquisitions = 0;
    while (std::getline(in, line)) {
        ++acquisitions;
        EXPECT_THAT(line, ::testing::StartsWith("{\"acquisition\":" + std::to_string(acquisitions) +
                                                ",\"card\":\"wdm\",\"accumulations\":1,\"start_ns\":"));
        EXPECT_THAT(line, ::testing::ContainsRegex("\"celsius\":25\\.[0-9]+,\"points\":256,"));
        for (const char* key : {"\"word1\":[", "\"word2\":["}) {
            // Starts just behind the opening bracket, at the first number of the array.
            std::istringstream numbers(line.substr(line.find(key) + std::strlen(key)));
            unsigned long long v = 0;
            // The comma lets the loop begin. Each pass reads a number and the character behind it:
            // from "5,7]" it takes 5 and a comma, then 7 and the bracket, and stops.
            char c = ',';
            while (c == ',' && numbers >> v >> c) words.push_back(std::uint32_t(v));
            // An array cut short leaves the comma in place and fails here.
            EXPECT_EQ(']', c);
        }
    }
    return words;
}

// Raw output has no header or separators, so the number of acquisitions follows from the size
// alone. The words already come in the order wanted, word 1 before word 2.
std::vector<std::uint32_t> WordsOfRaw(const std::string& bytes, std::uint64_t& acquisitions)
{
    std::vector<std::uint32_t> words(bytes.size() / 4);
    // Puts each word together from its highest byte down, which reads little-endian data the same
    // way on any host. The bytes 01 02 00 00 give 0x0201, that is 513.
    for (std::size_t i = 0; i < words.size(); ++i)
        for (int b = 3; b >= 0; --b) words[i] = words[i] << 8 | static_cast<unsigned char>(bytes[4 * i + b]);
    // 256 points of two 4-byte words are 2048 bytes; a remainder would mean a partly written
    // acquisition.
    EXPECT_EQ(0u, bytes.size() % (8 * 256));
    acquisitions = bytes.size() / (8 * 256);
    return words;
}

TEST_F(RunFiles, AStreamedRunCarriesWhatItsFileHolds)
{
    // Ties an output option to the function that turns its text or bytes back into words, so that
    // one loop can compare each form with the HDF5 file.
    struct Row {
        const char* option;
        bool standardOutput;
        std::vector<std::uint32_t> (*words)(const std::string&, std::uint64_t&);
    };
    const Row rows[] = {
        {"--csv", false, WordsOfCsv},      {"--csv", true, WordsOfCsv},  {"--ndjson", false, WordsOfNdjson},
        {"--ndjson", true, WordsOfNdjson}, {"--raw", false, WordsOfRaw}, {"--raw", true, WordsOfRaw},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.option) + (row.standardOutput ? " -" : " FILE"));
        const std::string file = Path("run.h5"), stream = Path("stream");
        fs::remove(file);
        fs::remove(stream);
        // One run writes both outputs, so the words must be equal; two separate runs would need
        // the simulation to repeat itself.
        const Ran r =
            Adcctl({"acquire", "--count", "3", "--length", "256", "--accumulations", "1", "--sim-seed", "4",
                    "--hdf5", file, row.option, row.standardOutput ? "-" : stream});
        ASSERT_EQ(0, r.status) << r.err;
        // Standard output carries the data alone then; the summary goes to standard error.
        EXPECT_THAT(row.standardOutput ? r.err : r.out, HasSubstr("run: 3 acquisitions"));
        std::uint64_t acquisitions = 0;
        const std::vector<std::uint32_t> words =
            row.words(row.standardOutput ? r.out : Bytes(stream), acquisitions);
        const RunFileContents c = ReadRunFile(file);
        EXPECT_EQ(3u, acquisitions);
        // 3 acquisitions of 2 x 256 words make 1536 values in order. The vectors are compared as a
        // whole to keep a failure from printing them.
        EXPECT_TRUE(words == c.whole) << "the stream's words differ from the file's";
    }
}

TEST_F(RunFiles, AStreamedRunThatKeepsNothingLeavesItsFileAsItWas)
{
    const std::string stream = Path("old.ndjson");
    // The old text must survive, so the run may not truncate the file before it has a first
    // acquisition to put there.
    std::ofstream{stream} << "an earlier run\n";
    const Ran r = Adcctl({"acquire", "--count", "2", "--sim-hold", "--timeout", "0.05", "--ndjson", stream});
    EXPECT_EQ(adctools::kExitTimeout, r.status);
    EXPECT_EQ("an earlier run\n", Bytes(stream));
    EXPECT_THAT(Names(dir), ::testing::ElementsAre("old.ndjson"));
}

TEST_F(RunFiles, RunOutputsThatClashAreUsageErrors)
{
    // The second path has an extra "." in it. As text the two differ, yet they name the same file,
    // so comparing the strings would miss the clash.
    const std::string a = Path("a"), same = (dir / "." / "a").string();
    const struct {
        std::vector<std::string> args;
        const char* says;
    } rows[] = {
        {{"--ndjson", "-", "--raw", "-"}, "--ndjson and --raw would both write to standard output"},
        {{"--csv", "-", "--raw", "-"}, "--csv and --raw would both write to standard output"},
        {{"--raw", "-", "--json"}, "--json and --raw - would both write to standard output"},
        {{"--hdf5", a, "--csv", same}, "--hdf5 and --csv name the same file"},
        {{"--ndjson", a, "--raw", same}, "--ndjson and --raw name the same file"},
        {{"--ndjson", a, "--plot", Path("p.svg")}, "--plot draws one acquisition"},
        {{"--ndjson", a, "--append"}, "--append, --force and --compress go with --hdf5"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.says);
        std::vector<std::string> args = {"acquire", "--count", "2"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const Ran r = Adcctl(args);
        EXPECT_EQ(adctools::kExitUsage, r.status) << r.err;
        EXPECT_THAT(r.err, HasSubstr(row.says));
        // The clash must be found before either output is opened, otherwise a file would be left
        // here.
        EXPECT_TRUE(Names(dir).empty());
    }
}

// A filesystem of its own, so small that a run fills it; unmounted in every path.
class FullDisk : public RunFiles {
protected:
    void SetUp() override
    {
        // The base class comes first because it makes the folder that the mount point goes into.
        RunFiles::SetUp();
        mount = (dir / "small").string();
        fs::create_directories(mount);
        // The leading colons are needed: inside this class the plain name is the string member.
        // Mounting takes privileges an ordinary user lacks, so a failure skips the test.
        if (::mount("tmpfs", mount.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=2m") != 0)
            GTEST_SKIP() << "cannot mount a small tmpfs here: " << std::strerror(errno);
        mounted = true;
    }
    void TearDown() override
    {
        // TearDown also runs after a skipped SetUp, hence the flag. The lazy unmount takes the
        // mount point away at once, even if something still has a file open on it, and it comes
        // before the base class tears down.
        if (mounted) ::umount2(mount.c_str(), MNT_DETACH);
        RunFiles::TearDown();
    }
    std::string mount;
    bool mounted = false;
};

TEST_F(FullDisk, LeavesAFileWithEveryAcquisitionWrittenBeforeIt)
{
    const std::string file = mount + "/run.h5";
    // A count of 0 sets no end, so the full disk is what stops the run. Uncompressed, an
    // acquisition takes 16300 x 8 = 130400 bytes, and 2 MiB has room for at most 16 of them.
    const Ran r = Adcctl({"acquire", "--count", "0", "--length", "16300", "--accumulations", "1",
                          "--sim-polls", "0", "--compress", "0", "--hdf5", file, "--json"});
    EXPECT_EQ(adctools::kExitFile, r.status) << r.err;
    EXPECT_THAT(r.err, HasSubstr("is full"));
    const long long kept = Member(r.out, "count");
    // Well below the 16 that could fit, which leaves room for what the file format needs itself.
    // It also rules out the -1 of a missing member.
    EXPECT_GE(kept, 5);
    const RunFileContents c = ReadRunFile(file);
    ASSERT_TRUE(c.opened);
    EXPECT_EQ(std::uint64_t(kept), c.acquisitions);
    // The disk may fill up between two columns of the same acquisition. Columns that already grew
    // must then be taken back to the last complete one.
    for (std::uint64_t n : c.series) EXPECT_EQ(c.acquisitions, n);
    EXPECT_EQ("output failed", c.end);
    EXPECT_THAT(c.reason, HasSubstr("is full"));
    // The last acquisition is whole: its words are the card's, not zeros.
    ASSERT_EQ(2u * 16300u, c.last.size());
    // The end is word 2 of the last point and the front is word 1 of the first, so a block with
    // either end unwritten would show as zero.
    EXPECT_NE(0u, c.last.back());
    EXPECT_NE(0u, c.last.front());
}

}  // namespace
