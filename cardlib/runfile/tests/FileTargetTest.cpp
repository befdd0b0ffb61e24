// What a name given for an output names, links followed hop by hop: what may be
// written there, and where a writer puts its file.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "FileTarget.h"
#include "ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using adccard::FileTarget;
using adccard::ResolveFileTarget;

// Builds one folder of files and links, then resolves each row's name and compares the kind, the
// path and whether it may be replaced.
TEST(FileTarget, FollowsLinksToWhatTheyNameAndRefusesWhatIsNoFile)
{
    const adctesting::ScratchFolder folder("adc-file-target");
    ASSERT_TRUE(folder.Made()) << folder.Error();
    const fs::path dir = folder.Path();
    std::ofstream(dir / "plain") << "x";
    fs::create_directory(dir / "sub");
    ASSERT_EQ(0, ::mkfifo((dir / "fifo").c_str(), 0600));
    fs::create_symlink("plain", dir / "to-plain");
    // Two hops, to-link to to-plain to plain, so a resolver that stopped after one would give the
    // wrong path.
    fs::create_symlink("to-plain", dir / "to-link");
    // The link dangles: its folder exists but new.h5 does not, so a writer should create the file
    // at the link's end and leave the link alone.
    fs::create_symlink(dir / "sub" / "new.h5", dir / "to-new");
    fs::create_symlink("/dev/null", dir / "to-null");
    // Unlike /dev/null, this leads to a descriptor of the running process, hence kProcess in the
    // rows below.
    fs::create_symlink("/dev/stdout", dir / "to-stdout");
    struct Row {
        fs::path name;
        FileTarget::Kind kind;
        fs::path path;  // where a writer puts its file (empty: not checked)
        bool replaceable;
    };
    const Row rows[] = {
        {dir / "new.h5", FileTarget::Kind::kNew, dir / "new.h5", true},
        {dir / "plain", FileTarget::Kind::kRegular, dir / "plain", true},
        {dir / "to-link", FileTarget::Kind::kRegular, dir / "plain", true},
        {dir / "to-new", FileTarget::Kind::kNew, dir / "sub" / "new.h5", true},
        {dir / "sub", FileTarget::Kind::kFolder, {}, false},
        {dir / "fifo", FileTarget::Kind::kOther, {}, false},
        {"/dev/null", FileTarget::Kind::kOther, {}, false},
        {dir / "to-null", FileTarget::Kind::kOther, {}, false},
        {dir / "to-stdout", FileTarget::Kind::kProcess, {}, false},
        {"/dev/fd/1", FileTarget::Kind::kProcess, {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name.string());
        const FileTarget t = ResolveFileTarget(row.name.string());
        EXPECT_EQ(row.kind, t.kind);
        EXPECT_EQ(row.replaceable, t.Replaceable());
        // The text in what goes with refusal: it must be empty exactly where the target is
        // replaceable.
        EXPECT_EQ(row.replaceable, t.what.empty()) << t.what;
        // Rows that are refused leave path empty, as there is no place for a writer's file to
        // check.
        if (!row.path.empty()) {
            EXPECT_EQ(row.path.string(), t.path);
        }
    }
}

}  // namespace
