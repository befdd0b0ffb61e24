// Run files fed the session's records, as every program that keeps runs feeds
// them: what the file holds, that nothing is in place before the first
// acquisition, what an append must share and keeps, what is no file, and a file
// that loses its name during the run. Their errors name no program's options.

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "AcquisitionRun.h"
#include "CardSession.h"
#include "Hdf5RunFile.h"
#include "RunFileReader.h"
#include "ScratchFolder.h"
#include "SimWdmCard.h"

namespace {

namespace fs = std::filesystem;
using adccard::Acquisition;
using adccard::AcquisitionRun;
using adccard::CardSession;
using adccard::Hdf5RunFile;
using adccard::ParseCardSpec;
using adccard::RunEnd;
using adccard::RunFileSettings;
using adcrunfiletest::ReadRunFile;
using adcrunfiletest::RunFileContents;
using ::testing::HasSubstr;
using ::testing::Not;

// Points per acquisition. With two words per point, each acquisition is a row of 512 words in the
// file.
constexpr long long kLength = 256;

std::string Bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sorted, since a directory iterator gives no order. Hidden names are listed too, so a temporary
// file left in the folder would show up in the comparisons.
std::vector<std::string> Names(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Each test gets its own fixture object and so its own folder. Settings and Opening build the
// arguments of Open, Record runs a card into an opened file, and Make combines them to prepare a
// file for tests that append or replace.
class RunFile : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running without a folder.
    void SetUp() override { ASSERT_TRUE(folder.Made()) << folder.Error(); }

    RunFileSettings Settings(const CardSession& card, long long accumulations = 1) const
    {
        // Taken from the card in use, so that the settings the file stores agree with what the
        // card will deliver; only the accumulations vary between tests.
        return RunFileSettings::Of(card.Kind(), {kLength, accumulations, 0}, card.Spec().port,
                                   adccard::SensorKindOf(kAdcPt100), "simulated");
    }
    Hdf5RunFile::Opening Opening(Hdf5RunFile::Existing existing, int level = 1, bool levelGiven = false) const
    {
        Hdf5RunFile::Opening o;
        o.existing = existing;
        o.level = level;
        o.levelGiven = levelGiven;
        return o;
    }
    // A run of `count` acquisitions on `card` into `file`, ended as it ends; its report.
    adccard::RunReport Record(CardSession& card, Hdf5RunFile& file, std::uint64_t count)
    {
        adccard::RunPlan plan;
        plan.settings = {kLength, 1, 0};
        plan.count = count;
        // The file is itself the sink here. Finish then gets the run's own end and reason, and has
        // to succeed even for a run that took nothing.
        const adccard::RunReport r = AcquisitionRun(card, plan).Run(file);
        std::string why;
        EXPECT_TRUE(file.Finish(adccard::RunEndName(r.end), r.why, why)) << why;
        return r;
    }
    // A file of `count` acquisitions made as a new one.
    void Make(const fs::path& path, std::uint64_t count, int level = 1)
    {
        // The card and the file are local, so both are destroyed before the caller opens the path
        // again.
        CardSession card(ParseCardSpec("sim:wdm?seed=3"));
        Hdf5RunFile file;
        std::string why;
        ASSERT_TRUE(file.Open(path.string(), Settings(card), {"1.0", "make"},
                              Opening(Hdf5RunFile::Existing::kRefuse, level), why))
            << why;
        // A fatal assertion leaves only this function, not the test that called it.
        ASSERT_EQ(count, Record(card, file, count).done);
    }

    adctesting::ScratchFolder folder{"adc-runfile"};
};

TEST_F(RunFile, HoldsEveryRecordOfTheRunWithItsTimesTemperatureAndRow)
{
    // The temperature is set to a known value so that the stored series can be checked against it
    // further down.
    CardSession card(ParseCardSpec("sim:wdm?seed=5&temperature=31.5"));
    const fs::path path = folder / "run.h5";
    Hdf5RunFile file;
    std::string why;
    ASSERT_TRUE(file.Open(path.string(), Settings(card), {"9.9.9", "keep 3"},
                          Opening(Hdf5RunFile::Existing::kRefuse), why))
        << why;
    // The records the file got, kept beside it to compare.
    struct Tee final : adccard::RunSink {
        Hdf5RunFile& file;
        std::vector<Acquisition> seen;
        explicit Tee(Hdf5RunFile& f) : file(f) {}
        bool Take(const Acquisition& a, std::string& w) override
        {
            // An acquisition may only view a buffer that is valid until its next use, so the words
            // are copied into the record's own vector. Clearing view makes Words() on the copy
            // return that vector instead of the lent buffer.
            Acquisition copy = a;
            copy.words.assign(a.Words(), a.Words() + a.WordCount());
            copy.view = nullptr;
            seen.push_back(copy);
            return file.Take(a, w);
        }
    } tee(file);
    adccard::RunPlan plan;
    plan.settings = {kLength, 1, 0};
    plan.count = 3;
    // Run directly rather than through Record, which would hand the records to the file without
    // passing the tee; Finish is therefore called here as well.
    const adccard::RunReport r = AcquisitionRun(card, plan).Run(tee);
    ASSERT_EQ(RunEnd::kCompleted, r.end) << r.why;
    ASSERT_TRUE(file.Finish("completed", "", why)) << why;

    const RunFileContents c = ReadRunFile(path.string());
    ASSERT_TRUE(c.opened);
    // Fatal, because the loop below indexes three entries of each series and slices the whole
    // array by this count and kLength.
    ASSERT_EQ(3u, c.acquisitions);
    ASSERT_EQ(std::uint64_t(kLength), c.points);
    ASSERT_TRUE(c.wholeReadable);
    for (std::size_t i = 0; i < 3; ++i) {
        const Acquisition& a = tee.seen[i];
        // Row i spans 2 x 256 words: acquisition 2 (i = 1) is words 512 to 1023, word 1 of its
        // points first, then word 2.
        const std::vector<std::uint32_t> row(c.whole.begin() + std::ptrdiff_t(i * 2 * kLength),
                                             c.whole.begin() + std::ptrdiff_t((i + 1) * 2 * kLength));
        // Copied into 32-bit elements so that both sides have the type the reader uses.
        EXPECT_EQ(std::vector<std::uint32_t>(a.words.begin(), a.words.end()), row) << "acquisition " << i + 1;
        EXPECT_EQ(a.startNs, c.start[i]);
        EXPECT_EQ(a.endNs, c.end_[i]);
        // A tolerance, as the value passes through the card's conversion and is stored as a float.
        EXPECT_NEAR(31.5, c.temperature[i], 0.1);
    }
    EXPECT_EQ("completed", c.end);
    EXPECT_EQ("simulated", c.source);
    EXPECT_EQ("pt100", c.sensor);
    ASSERT_EQ(1u, c.runs.size());
    EXPECT_EQ(0u, c.runs[0].first);
    EXPECT_EQ("9.9.9", c.runs[0].version);
    EXPECT_EQ("keep 3", c.runs[0].commandLine);
    // No temporary file may remain beside the finished one.
    EXPECT_EQ(std::vector<std::string>{"run.h5"}, Names(folder.Path()));
}

// A run that ends before its first acquisition leaves everything as it was: no
// new file, and one it was to replace untouched.
TEST_F(RunFile, NothingIsInPlaceBeforeTheFirstAcquisition)
{
    const fs::path old = folder / "old.h5";
    Make(old, 2);
    const std::string before = Bytes(old);
    // The same expectations for a name that is free and for one that is taken, both opened with
    // kReplace.
    for (const fs::path& path : {folder / "new.h5", old}) {
        SCOPED_TRACE(path.string());
        CardSession card(ParseCardSpec("sim:wdm?seed=3"));
        // Makes the simulated card refuse its reads, so the run ends with no acquisition to hand
        // to the file.
        ASSERT_TRUE(
            card.WithSimulatedCard([](adccard::SimulatedCard& c) { c.wdm->Model().RefuseReads(true); }));
        Hdf5RunFile file;
        std::string why;
        ASSERT_TRUE(file.Open(path.string(), Settings(card), {"1.0", "replace"},
                              Opening(Hdf5RunFile::Existing::kReplace), why))
            << why;
        // Checked between Open and the run: opening alone must not make the new name appear.
        EXPECT_EQ(std::vector<std::string>{"old.h5"}, Names(folder.Path()));
        EXPECT_EQ(0u, Record(card, file, 3).done);
    }
    EXPECT_EQ(std::vector<std::string>{"old.h5"}, Names(folder.Path()));
    // Compared byte for byte, so even a changed attribute in the old file would be noticed.
    EXPECT_EQ(before, Bytes(old));
}

// An appended run keeps the file's compression unless told another, which is
// refused naming the file's; settings that differ are refused naming the first.
TEST_F(RunFile, AnAppendSharesTheFilesSettingsAndKeepsItsCompression)
{
    const fs::path path = folder / "run.h5";
    // Two acquisitions at deflate level 4, which differs from the helpers' default of 1, so a
    // level that was kept can be told from a default.
    Make(path, 2, 4);
    struct Row {
        const char* name;
        long long accumulations;
        int level;
        bool levelGiven;
        Hdf5RunFile::Failure failure;  // kNone: appended
        const char* why;
    };
    // The first row passes level 0 without marking it as given, so the file's 4 must win; the
    // third passes the same 0 as given and must be refused.
    const Row rows[] = {
        {"the file's level kept", 1, 0, false, Hdf5RunFile::Failure::kNone, ""},
        {"the same level given", 1, 4, true, Hdf5RunFile::Failure::kNone, ""},
        {"another level given", 1, 0, true, Hdf5RunFile::Failure::kCompressionDiffers,
         "is compressed at deflate level 4, and an appended run keeps the file's compression"},
        {"other settings", 8, 4, false, Hdf5RunFile::Failure::kSettingsDiffer,
         "accumulations_run is 1 there, 8 here"},
    };
    // Starts at the two acquisitions from Make and grows by one for each row that is appended,
    // which gives 4 at the end.
    std::uint64_t expected = 2;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CardSession card(ParseCardSpec("sim:wdm?seed=3"));
        Hdf5RunFile file;
        std::string why;
        const bool opened =
            file.Open(path.string(), Settings(card, row.accumulations), {"1.0", row.name},
                      Opening(Hdf5RunFile::Existing::kAppend, row.level, row.levelGiven), why);
        // Checked before the branch, so a refusal for the wrong reason fails as well as a missing
        // one.
        EXPECT_EQ(row.failure, file.LastFailure());
        if (!opened) {
            EXPECT_THAT(why, HasSubstr(row.why));
            // The library's errors must not mention command-line options, which belong to the
            // programs that use it.
            EXPECT_THAT(why, Not(HasSubstr("--")));
            continue;
        }
        ASSERT_EQ(Hdf5RunFile::Failure::kNone, row.failure) << why;
        // The level in force is the file's, whatever the row passed.
        EXPECT_EQ(4, file.Level());
        Record(card, file, 1);
        ++expected;
    }
    const RunFileContents c = ReadRunFile(path.string());
    EXPECT_EQ(expected, c.acquisitions);
    EXPECT_TRUE(c.wholeReadable) << "data read whole, as the docs read it";
    EXPECT_EQ(4, c.deflate);
    // One run from Make and two appended; the refused rows must leave no entry. Their first
    // acquisitions count from zero: 0, then 2, then 3.
    ASSERT_EQ(3u, c.runs.size());
    EXPECT_EQ(2u, c.runs[1].first);
    EXPECT_EQ(3u, c.runs[2].first);
}

TEST_F(RunFile, WhatIsNoRegularFileIsRefusedWhateverIsAsked)
{
    ASSERT_EQ(0, ::mkfifo((folder / "fifo").c_str(), 0600));
    fs::create_directory(folder / "sub");
    // Four names with three ways of treating an existing file, so twelve refusals, each with the
    // same failure and reason.
    for (const fs::path& path :
         {fs::path("/dev/null"), fs::path("/dev/stdout"), folder / "fifo", folder / "sub"})
        for (const auto existing : {Hdf5RunFile::Existing::kRefuse, Hdf5RunFile::Existing::kAppend,
                                    Hdf5RunFile::Existing::kReplace}) {
            SCOPED_TRACE(path.string() + " " + std::to_string(int(existing)));
            CardSession card(ParseCardSpec("sim:wdm"));
            Hdf5RunFile file;
            std::string why;
            EXPECT_FALSE(file.Open(path.string(), Settings(card), {"1.0", ""}, Opening(existing), why));
            EXPECT_EQ(Hdf5RunFile::Failure::kNotAFile, file.LastFailure());
            EXPECT_THAT(why, HasSubstr("a run file is a regular file, and nothing else is replaced"));
            EXPECT_THAT(why, Not(HasSubstr("--")));
        }
    struct stat st;
    // A replace that went through would have left a regular file under this name.
    ASSERT_EQ(0, ::stat("/dev/null", &st));
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// Removed during the run: the run learns it at the next acquisition, and its
// acquisitions are kept in a copy beside the name, which the file names.
TEST_F(RunFile, AFileThatLosesItsNameKeepsItsAcquisitionsBesideIt)
{
    const fs::path path = folder / "run.h5";
    CardSession card(ParseCardSpec("sim:wdm?seed=3"));
    Hdf5RunFile file;
    std::string why;
    ASSERT_TRUE(
        file.Open(path.string(), Settings(card), {"1.0", ""}, Opening(Hdf5RunFile::Existing::kRefuse), why));
    // Passes records on to the file and removes the file's name just before the third, so that
    // exactly two were taken while the name still led to it.
    struct RemoveAfterTwo final : adccard::RunSink {
        Hdf5RunFile& file;
        fs::path path;
        int taken = 0;
        RemoveAfterTwo(Hdf5RunFile& f, fs::path p) : file(f), path(std::move(p)) {}
        bool Take(const Acquisition& a, std::string& w) override
        {
            if (++taken == 3) fs::remove(path);
            return file.Take(a, w);
        }
    } sink(file, path);
    adccard::RunPlan plan;
    plan.settings = {kLength, 1, 0};
    plan.count = 5;
    const adccard::RunReport r = AcquisitionRun(card, plan).Run(sink);
    // The plan asks for five, but the third Take returns false and that ends the run.
    EXPECT_EQ(RunEnd::kSinkFailed, r.end);
    EXPECT_EQ(Hdf5RunFile::Failure::kReplaced, file.LastFailure());
    EXPECT_THAT(r.why, HasSubstr("was replaced, renamed or removed by another program during the run"));
    // Finish reports failure though the data survive, because they are not under the name that was
    // asked for; why then says where they are.
    EXPECT_FALSE(file.Finish("output failed", r.why, why));
    EXPECT_THAT(why, HasSubstr("this run's 2 acquisitions are kept in " + (folder / "run.kept-").string()));
    const std::vector<std::string> names = Names(folder.Path());
    // The removed name must not come back, so the copy is the sole entry. Its random part is
    // unknown here, which is why its name is taken from the listing.
    ASSERT_EQ(1u, names.size());
    const RunFileContents kept = ReadRunFile((folder / names[0]).string());
    EXPECT_EQ(2u, kept.acquisitions);
    // The copy also carries the end passed to Finish, not just the data.
    EXPECT_EQ("output failed", kept.end);
}

TEST_F(RunFile, ARecordThatFailedOrDoesNotFitIsRefused)
{
    CardSession card(ParseCardSpec("sim:wdm"));
    Hdf5RunFile file;
    std::string why;
    ASSERT_TRUE(file.Open((folder / "run.h5").string(), Settings(card), {"1.0", ""},
                          Opening(Hdf5RunFile::Existing::kRefuse), why));
    // A default record has ok false, so it holds no words; the number is set to see it named in
    // the error.
    Acquisition failed;
    failed.number = 4;
    failed.why = "DataRead failed";
    EXPECT_FALSE(file.Take(failed, why));
    EXPECT_THAT(why, HasSubstr("acquisition 4 failed and holds no data"));
    // A genuine, successful acquisition of 2 x 256 = 512 points, so it is its size alone that the
    // file, opened for 256, can object to.
    const Acquisition other = card.Acquire({kLength * 2, 1, 0});
    ASSERT_TRUE(other.ok);
    EXPECT_FALSE(file.Take(other, why));
    EXPECT_THAT(why, HasSubstr("an acquisition of 512 points does not fit"));
    EXPECT_TRUE(file.Finish("card failed", "", why));
    // Neither record was accepted, so Finish succeeds with nothing to put in place and the folder
    // stays empty.
    EXPECT_TRUE(Names(folder.Path()).empty());
}

}  // namespace
