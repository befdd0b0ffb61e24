// The tests' scratch folder: it goes with everything in it when its object goes,
// however the test ends, and takes nothing outside it along.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>

#include "ScratchFolder.h"

namespace adccardtest {
namespace {

namespace fs = std::filesystem;
using adctesting::ScratchFolder;

// Exercises the lifetime of ScratchFolder on the real file system: creation under a unique name,
// removal by destructor or by Remove(), transfer by move, and failure to be created. Paths are
// copied out of the object before it dies, so that the disk can be checked afterwards. The later
// cases redirect TMPDIR through a fixture that puts the old value back.
TEST(ScratchFolder, GoesWithEverythingInItAndNothingOutside)
{
    ScratchFolder outside("adc-scratch-outside");
    ASSERT_TRUE(outside.Made()) << outside.Error();
    std::ofstream(outside / "kept") << "not the folder's";
    fs::path made;
    {
        ScratchFolder dir("adc-scratch"), other("adc-scratch");
        ASSERT_TRUE(dir.Made()) << dir.Error();
        ASSERT_TRUE(other.Made()) << other.Error();
        EXPECT_NE(dir.Path(), other.Path()) << "one prefix, two folders";
        EXPECT_TRUE(fs::is_directory(dir.Path()));
        made = dir.Path();
        fs::create_directories(dir / "a" / "b");
        std::ofstream(dir / "a" / "b" / "file") << "x";
        // Links are removed, never followed.
        fs::create_symlink(outside / "kept", dir / "a" / "to-a-file");
        // Removal that went through this link would delete "kept", which is checked once the block
        // has closed.
        fs::create_directory_symlink(outside.Path(), dir / "to-a-folder");
    }
    EXPECT_FALSE(fs::exists(made));
    EXPECT_TRUE(fs::exists(outside / "kept"));
}

// What a test body does: a folder of its own, then a helper whose assertion fails.
void AHelperWhoseAssertionFails() { ASSERT_TRUE(false) << "the helper's check"; }

// ASSERT macros return from the function they stand in, so the body is a separate void function
// and reports through its reference parameters how far it got.
void ATestBodyThatEndsEarly(fs::path& made, bool& wentOn)
{
    ScratchFolder dir("adc-scratch-early");
    ASSERT_TRUE(dir.Made()) << dir.Error();
    made = dir.Path();
    std::ofstream(dir / "partial") << "written before the failure";
    // A failed ASSERT in the helper only leaves the helper. This macro turns it into a return from
    // here, which runs the destructor of dir and skips the line below.
    ASSERT_NO_FATAL_FAILURE(AHelperWhoseAssertionFails());
    wentOn = true;
}

TEST(ScratchFolder, GoesWhenAFailedAssertionInAHelperEndsTheTestEarly)
{
    fs::path made;
    bool wentOn = false;
    ::testing::TestPartResultArray failures;
    {
        // The failures are this case's to look at, not its own.
        ::testing::ScopedFakeTestPartResultReporter intercept(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        ATestBodyThatEndsEarly(made, wentOn);
    }
    // At least one, because ASSERT_NO_FATAL_FAILURE adds a failure of its own after the helper's,
    // which is entry 0.
    ASSERT_GE(failures.size(), 1);
    EXPECT_TRUE(failures.GetTestPartResult(0).fatally_failed());
    EXPECT_NE(std::string::npos,
              std::string(failures.GetTestPartResult(0).message()).find("the helper's check"));
    // An empty path would mean that no folder was ever made, and the check that it is gone would
    // then prove nothing.
    ASSERT_FALSE(made.empty());
    EXPECT_FALSE(wentOn) << "the body went on past the failure";
    EXPECT_FALSE(fs::exists(made));
}

TEST(ScratchFolder, RemovingItAgainIsQuietAndSparesAFolderMadeSinceAtItsName)
{
    fs::path made;
    {
        ScratchFolder dir("adc-scratch-twice");
        ASSERT_TRUE(dir.Made()) << dir.Error();
        made = dir.Path();
        dir.Remove();
        EXPECT_FALSE(fs::exists(made));
        dir.Remove();
        // Someone else's folder now, which the object going must leave alone.
        fs::create_directory(made);
    }
    EXPECT_TRUE(fs::exists(made));
    // The object no longer owns this name, so the test clears it away itself.
    fs::remove_all(made);

    ScratchFolder gone("adc-scratch-gone");
    ASSERT_TRUE(gone.Made()) << gone.Error();
    fs::remove_all(gone.Path());
    gone.Remove();
    EXPECT_FALSE(fs::exists(gone.Path()));
}

TEST(ScratchFolder, AMovedFolderGoesWithItsNewOwnerOnly)
{
    // Held in an optional so that the moved-from object can be destroyed while the new owner is
    // still alive.
    std::optional<ScratchFolder> first(std::in_place, "adc-scratch-moved");
    ASSERT_TRUE(first->Made()) << first->Error();
    const fs::path made = first->Path();
    ScratchFolder second(std::move(*first));
    first.reset();
    EXPECT_TRUE(fs::is_directory(made));
    EXPECT_EQ(made, second.Path());
    second.Remove();
    EXPECT_FALSE(fs::exists(made));
}

// $TMPDIR set for one test only: a later test in this process gets the system's.
class WithTmpdir : public ::testing::Test {
protected:
    void Set(const std::string& value) { ASSERT_EQ(0, ::setenv("TMPDIR", value.c_str(), 1)); }
    // Runs even when an assertion has ended the test body early. A variable that was unset before
    // is unset again rather than left empty.
    void TearDown() override
    {
        if (saved_)
            ::setenv("TMPDIR", saved_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    // Read while the fixture is constructed, before a body can call Set(), and copied because a
    // later setenv may invalidate the pointer from getenv.
    std::optional<std::string> saved_ =
        std::getenv("TMPDIR") ? std::optional<std::string>(std::getenv("TMPDIR")) : std::nullopt;
};

TEST_F(WithTmpdir, ItIsMadeUnderTmpdir)
{
    ScratchFolder base("adc-scratch-base");
    ASSERT_TRUE(base.Made()) << base.Error();
    // Set only after base exists, so base itself lies in the system's folder and only what follows
    // goes inside it.
    Set(base.String());
    ScratchFolder dir("adc-scratch-inner");
    ASSERT_TRUE(dir.Made()) << dir.Error();
    EXPECT_EQ(base.Path(), dir.Path().parent_path());
}

TEST_F(WithTmpdir, OneThatCannotBeMadeSaysWhereAndWhy)
{
    ScratchFolder base("adc-scratch-base");
    ASSERT_TRUE(base.Made()) << base.Error();
    Set(base.String());
    // The prefix names a parent folder that base does not contain, so creation fails.
    ScratchFolder dir("no-such-folder/adc-scratch");
    EXPECT_FALSE(dir.Made());
    EXPECT_TRUE(dir.Path().empty());
    EXPECT_NE(std::string::npos, dir.Error().find(base.String() + "/no-such-folder/adc-scratch-"))
        << dir.Error();
    EXPECT_NE(std::string::npos, dir.Error().find("No such file or directory")) << dir.Error();
    // Removing a folder that was never made must leave its would-be parent alone.
    dir.Remove();
    EXPECT_TRUE(fs::is_directory(base.Path()));
}

}  // namespace
}  // namespace adccardtest
