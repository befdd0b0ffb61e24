// The Linux device access over a directory of our own: how cards are found, and
// what a file that is no card driver makes of every operation. A driver serving
// the control requests is exercised by the user-space driver's own tests.

#include <gmock/gmock.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "CADIO.h"
#include "LinuxDeviceAccess.h"
#include "ScratchFolder.h"

namespace adccardtest {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// Each test gets its own scratch folder as the root that LinuxDeviceAccess searches. SetUp names
// the card folder without creating it, so a test can also look at a root where it is missing.
class DeviceDirectory : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.Made()) << scratch.Error();
        root = scratch.Path();
        // The access looks for kAdcCardInterface in a folder named by that interface's GUID, in
        // lower case and without braces. The tests find their files only if this text and the
        // constant agree.
        cards = root / "3d79e867-86aa-4371-9e52-41ae8ec5a177";
    }

    void MakeCardsDir() { fs::create_directories(cards); }
    // MakeCardsDir must come first: the stream does not create folders, and a failed open here
    // goes unreported, so the file would just be missing.
    void File(const std::string& name, const std::vector<std::uint8_t>& bytes = {})
    {
        std::ofstream f(cards / name, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // An empty string stands for "not found", which lets a test compare found paths and the end of
    // the list in one go.
    std::string Find(LinuxDeviceAccess& access, unsigned long index)
    {
        char path[512];
        return access.FindDevice(kAdcCardInterface, index, path, sizeof path) ? path : "";
    }

    adctesting::ScratchFolder scratch{"adc-dev"};
    fs::path root, cards;
};

// Bytes decide the order, not the locale: 'C' (0x43) sorts before 'a' (0x61), and "a" before the
// longer "a0". Index 4 is past the four files and gives the empty string.
TEST_F(DeviceDirectory, CardsAreTheDeviceFilesInByteOrderOfNames)
{
    MakeCardsDir();
    File("b");
    File("a");
    File("C");
    File("a0");
    // The folder and the FIFO have names that sort before the letters, so counting either one
    // would shift the indices of the real cards.
    fs::create_directory(cards / "0-not-a-card");
    ASSERT_EQ(0, ::mkfifo((cards / "1-fifo").c_str(), 0600));
    LinuxDeviceAccess access(root.c_str());
    std::vector<std::string> found;
    for (unsigned long i = 0; i < 5; ++i) found.push_back(Find(access, i));
    const std::string dir = cards.string() + "/";
    EXPECT_THAT(found, ElementsAre(dir + "C", dir + "a", dir + "a0", dir + "b", ""));
}

TEST_F(DeviceDirectory, APathThatDoesNotFitIsNotReturned)
{
    MakeCardsDir();
    File("card0");
    LinuxDeviceAccess access(root.c_str());
    // Sixteen bytes cannot hold even the 36-character folder name, so the call must fail and not
    // hand back a shortened path.
    char small[16];
    EXPECT_FALSE(access.FindDevice(kAdcCardInterface, 0, small, sizeof small));
}

TEST_F(DeviceDirectory, AnotherInterfaceClassHasItsOwnFolder)
{
    MakeCardsDir();
    File("card0");
    LinuxDeviceAccess access(root.c_str());
    AdcGuid other = kAdcCardInterface;
    // The last byte goes from 0x77 to 0x78, so the folder name would end in 78. Card0 in the first
    // folder must not turn up for it.
    other.Data4[7] = 0x78;
    char path[512];
    EXPECT_FALSE(access.FindDevice(other, 0, path, sizeof path));
}

TEST_F(DeviceDirectory, WithNothingThereEveryOperationAnswers202)
{
    // The order of the two passes matters: SetUp runs once for both, and the folder made in the
    // second pass stays.
    for (bool withFolder : {false, true}) {
        SCOPED_TRACE(withFolder ? "empty folder" : "no folder");
        if (withFolder) MakeCardsDir();
        LinuxDeviceAccess access(root.c_str());
        CADIO io(access);
        unsigned char state = 0;
        adc_ulong d1[1], d2[1];
        EXPECT_EQ(202, io.AD_Sam_Start());
        EXPECT_EQ(202, io.AD_Read_Acc_State(&state));
        EXPECT_EQ(202, io.Acc_DataRead(d1, d2, 1));
    }
}

// Opening or reading a FIFO that has no writer can block for good, so a wrong step here would show
// as a hanging test. The FIFO is therefore passed over in the search and also refused when opened
// by its path.
TEST_F(DeviceDirectory, AFifoIsNoCardAndNothingWaitsOnIt)
{
    MakeCardsDir();
    ASSERT_EQ(0, ::mkfifo((cards / "card0").c_str(), 0600));
    LinuxDeviceAccess access(root.c_str());
    EXPECT_EQ("", Find(access, 0));
    EXPECT_EQ(nullptr, access.Open((cards / "card0").c_str()));
    CADIO io(access);
    adc_ulong d1[1], d2[1];
    EXPECT_EQ(202, io.Acc_DataRead(d1, d2, 1));
}

// What a program can tell a person: where the access looked, and what it met.
TEST_F(DeviceDirectory, AFailedFindOrOpenSaysWhyAndWhere)
{
    using F = DeviceAccess::Failure;
    LinuxDeviceAccess access(root.c_str());
    char path[512];
    // Checks the whole record, so a field left over from an earlier failure is noticed as well. It
    // must run right after the call it judges, since the next call on the access replaces the
    // record.
    auto expect = [&](int reason, int error, const fs::path& where) {
        const F f = access.LastFailure();
        EXPECT_EQ(reason, f.reason);
        EXPECT_EQ(error, f.systemError);
        EXPECT_EQ(where.string(), f.where);
        EXPECT_EQ(0, f.holder);
    };

    EXPECT_FALSE(access.FindDevice(kAdcCardInterface, 0, path, sizeof path));
    // With the folder missing, the system's own error ENOENT is passed on. Once the folder exists,
    // an index past its end is still kNotFound but with error 0, because no system call failed.
    expect(F::kNotFound, ENOENT, cards);
    MakeCardsDir();
    EXPECT_FALSE(access.FindDevice(kAdcCardInterface, 0, path, sizeof path));
    expect(F::kNotFound, 0, cards);
    File("card0");
    EXPECT_FALSE(access.FindDevice(kAdcCardInterface, 1, path, sizeof path));
    expect(F::kNotFound, 0, cards);
    char small[8];
    EXPECT_FALSE(access.FindDevice(kAdcCardInterface, 0, small, sizeof small));
    // The card exists but its path does not fit, so the reason is kOther and not kNotFound; the
    // place named is still the folder.
    expect(F::kOther, ENAMETOOLONG, cards);

    EXPECT_EQ(nullptr, access.Open((cards / "card1").c_str()));
    expect(F::kNotFound, ENOENT, cards / "card1");
    ASSERT_EQ(0, ::mkfifo((cards / "fifo").c_str(), 0600));
    EXPECT_EQ(nullptr, access.Open((cards / "fifo").c_str()));
    // The FIFO is there, so unlike card1 it gives no ENOENT: it is turned down for its type, with
    // error 0.
    expect(F::kNotFound, 0, cards / "fifo");

    // Success forgets, and another access has its own account.
    EXPECT_TRUE(access.FindDevice(kAdcCardInterface, 0, path, sizeof path));
    expect(F::kNone, 0, "");
    LinuxDeviceAccess other((root / "elsewhere").c_str());
    EXPECT_FALSE(other.FindDevice(kAdcCardInterface, 0, path, sizeof path));
    // The failed search through the other object must not show up in this one, whose last call
    // succeeded.
    EXPECT_EQ(F::kNone, access.LastFailure().reason);
    DeviceAccess::Handle h = access.Open((cards / "card0").c_str());
    ASSERT_NE(nullptr, h);
    expect(F::kNone, 0, "");
    access.Close(h);
}

// One access serves every thread of a process: each keeps its own account.
TEST_F(DeviceDirectory, EachThreadKeepsItsOwnFailure)
{
    MakeCardsDir();
    File("card0");
    LinuxDeviceAccess access(root.c_str());
    // The main thread fails first. The new thread must then start with kNone, and its successful
    // open must not wipe the failure that the main thread reads after the join.
    EXPECT_EQ(nullptr, access.Open((cards / "gone").c_str()));
    std::thread([&] {
        EXPECT_EQ(DeviceAccess::Failure::kNone, access.LastFailure().reason);
        DeviceAccess::Handle h = access.Open((cards / "card0").c_str());
        EXPECT_NE(nullptr, h);
        access.Close(h);
    }).join();
    EXPECT_EQ(DeviceAccess::Failure::kNotFound, access.LastFailure().reason);
}

// A record is eight bytes, the d1 value and then the d2 value, each little-endian: 0D 0C 0B 0A
// reads as 0x0A0B0C0D.
TEST_F(DeviceDirectory, APlainFileRefusesControlRequestsAndReadsItsBytes)
{
    MakeCardsDir();
    // Two records, (1, 2) and (0x0A0B0C0D, 0xFFFFFFFF), then the end of the file.
    File("card0", {1, 0, 0, 0, 2, 0, 0, 0, 0x0D, 0x0C, 0x0B, 0x0A, 0xFF, 0xFF, 0xFF, 0xFF});
    LinuxDeviceAccess access(root.c_str());
    CADIO io(access);
    EXPECT_EQ(204, io.AD_Sam_Start());
    // A recognisable preset shows that a refused request leaves the caller's value as it was.
    adc_ulong relays = 0xAA000000;
    EXPECT_EQ(204, io.AD_Read_Relay(&relays));
    EXPECT_EQ(0xAA000000u, relays);

    // The arrays have one element more than is asked for; the 7 left in the third shows that
    // nothing is written past the count.
    adc_ulong d1[3] = {7, 7, 7}, d2[3] = {7, 7, 7};
    EXPECT_EQ(0, io.Acc_DataRead(d1, d2, 2));
    EXPECT_THAT(d1, ElementsAre(1u, 0x0A0B0C0Du, 7u));
    EXPECT_THAT(d2, ElementsAre(2u, 0xFFFFFFFFu, 7u));
    // A third record is not in the file: the short read is no data.
    adc_ulong e1[3] = {7, 7, 7}, e2[3] = {7, 7, 7};
    // Three records need 24 bytes and the file has 16. The two complete records are not handed
    // over either, so the caller's arrays keep their 7s.
    EXPECT_EQ(203, io.Acc_DataRead(e1, e2, 3));
    EXPECT_THAT(e1, ElementsAre(7u, 7u, 7u));
    EXPECT_THAT(e2, ElementsAre(7u, 7u, 7u));
}

// At this level a read that meets the end of the file succeeds and reports its length, 100000 of
// the 150000 bytes asked for. Judging a short read is left to the caller, as Acc_DataRead does
// with its 203.
TEST_F(DeviceDirectory, ReadsLoopUntilTheEndAndReportWhatArrived)
{
    MakeCardsDir();
    File("card0", std::vector<std::uint8_t>(100000, 0x33));
    LinuxDeviceAccess access(root.c_str());
    DeviceAccess::Handle h = access.Open((cards / "card0").c_str());
    ASSERT_NE(nullptr, h);
    std::vector<std::uint8_t> buffer(150000);
    std::uint32_t got = 0;
    EXPECT_TRUE(access.Read(h, buffer.data(), 150000, got));
    EXPECT_EQ(100000u, got);
    access.Close(h);
}

TEST_F(DeviceDirectory, ControlRequestsLongerThanTheContractAreRefused)
{
    MakeCardsDir();
    File("card0");
    LinuxDeviceAccess access(root.c_str());
    DeviceAccess::Handle h = access.Open((cards / "card0").c_str());
    ASSERT_NE(nullptr, h);
    std::uint8_t in[17] = {}, out[17] = {};
    // The preset 99 shows that a refused request still sets the count to 0.
    std::uint32_t returned = 99;
    EXPECT_FALSE(access.Control(h, 0x222004, in, 17, nullptr, 0, returned));
    EXPECT_EQ(0u, returned);
    // The output length is tried without any input, so each direction is checked on its own.
    EXPECT_FALSE(access.Control(h, 0x222004, nullptr, 0, out, 17, returned));
    access.Close(h);
}

TEST_F(DeviceDirectory, TheDeviceIsOpenedCloseOnExec)
{
    MakeCardsDir();
    File("card0");
    LinuxDeviceAccess access(root.c_str());
    DeviceAccess::Handle h = access.Open((cards / "card0").c_str());
    ASSERT_NE(nullptr, h);
    // The handle carries the descriptor; find it among the process's open files.
    bool sawCloexec = false;
    // Each entry in /proc/self/fd is a link named by a descriptor number and pointing to the open
    // file, which gives the descriptor without looking inside the opaque handle.
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
        const int fd = std::atoi(e.path().filename().c_str());
        std::error_code ec;
        // The error_code overload keeps an unreadable link from throwing. Besides close-on-exec,
        // the match must be open for reading and writing.
        if (fs::read_symlink(e.path(), ec) == cards / "card0")
            sawCloexec =
                (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0 && (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDWR;
    }
    EXPECT_TRUE(sawCloexec);
    access.Close(h);
}

// What a device file is, told without sending it a request: only what can be a
// card's driver is named as one.
TEST_F(DeviceDirectory, TellsWhatAFileIsWithoutAskingIt)
{
    using Kind = LinuxDeviceAccess::Kind;
    MakeCardsDir();
    File("plain", {1, 2, 3});
    // The links reach real character devices without root rights. KindOf must judge the target,
    // since the link itself lies in the card folder like any card.
    fs::create_symlink("/dev/zero", cards / "zero");
    fs::create_symlink("/dev/null", cards / "null");
    fs::create_directory(cards / "folder");
    ASSERT_EQ(0, ::mkfifo((cards / "fifo").c_str(), 0600));
    // A character device no driver of the kernel's own has: a card's, for all
    // that can be seen. Making one needs root.
    const bool made = ::mknod((cards / "card").c_str(), S_IFCHR | 0600, makedev(240, 3)) == 0;
    // One row for each file and the text expected for it. Without root the mknod fails and "card"
    // does not exist, so its row then expects the same answer as "gone".
    struct Row {
        const char* name;
        Kind kind;
        const char* says;
    } const rows[] = {
        {"plain", Kind::kNotACard, "plain file, no driver"},
        {"zero", Kind::kNotACard, "memory device zero of the kernel, no card"},
        {"null", Kind::kNotACard, "memory device null of the kernel, no card"},
        {"folder", Kind::kNotACard, "folder, no card"},
        {"fifo", Kind::kNotACard, "FIFO, no card"},
        {"gone", Kind::kGone, "gone"},
        {"card", made ? Kind::kKernelDriver : Kind::kGone,
         made ? "kernel driver, character device 240:3" : "gone"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The preset text would show a call that returned a kind but wrote no description.
        char what[128] = "untouched";
        EXPECT_EQ(row.kind, LinuxDeviceAccess::KindOf((cards / row.name).c_str(), what, sizeof what));
        EXPECT_STREQ(row.says, what);
    }
    // Six bytes hold "plain" and the terminating zero, so the longer text is cut but still ends
    // properly.
    char small[6];
    LinuxDeviceAccess::KindOf((cards / "plain").c_str(), small, sizeof small);
    EXPECT_STREQ("plain", small) << "cut to the capacity";
}

// A file that takes no control requests at all is found and opened as any
// device is; its first request fails, and says that it is no card.
TEST_F(DeviceDirectory, TheFirstRequestToAFileThatIsNoCardSaysSo)
{
    MakeCardsDir();
    File("plain");
    fs::create_symlink("/dev/zero", cards / "zero");
    struct Row {
        const char* name;
        std::string where;  // as the system names the file opened
    } const rows[] = {{"plain", (cards / "plain").string()}, {"zero", "/dev/zero"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new access for each row keeps the first row's failure from passing for the second's.
        LinuxDeviceAccess access(root.c_str());
        DeviceAccess::Handle h = access.Open((cards / row.name).c_str());
        ASSERT_NE(nullptr, h);
        std::uint8_t state = 0;
        std::uint32_t returned = 0;
        // Opening succeeds for both files, so the request is the first point where they can be
        // told from a card. Neither knows this ioctl and the system answers ENOTTY, which the
        // access reports as kNotACard.
        EXPECT_FALSE(access.Control(h, 0x222040, nullptr, 0, &state, 1, returned));
        const DeviceAccess::Failure why = access.LastFailure();
        EXPECT_EQ(DeviceAccess::Failure::kNotACard, why.reason);
        EXPECT_EQ(ENOTTY, why.systemError);
        // For the link, the place named is its target /dev/zero and not the path given to Open.
        EXPECT_EQ(row.where, why.where);
        access.Close(h);
    }
}

// A root too long to build a path from must give "not found", not a search in a folder whose name
// was cut short.
TEST(LinuxDeviceAccess, ARootThatDoesNotFitFindsNothing)
{
    const std::string longRoot(2000, 'x');
    LinuxDeviceAccess access(longRoot.c_str());
    char path[64];
    EXPECT_FALSE(access.FindDevice(kAdcCardInterface, 0, path, sizeof path));
}

}  // namespace
}  // namespace adccardtest
