// The device file as any program sees it: open, ioctl and read through the kernel
// to a driver running as a child process, and what happens when the driver stops.

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AdcControlCodes.h"
#include "CADIO.h"
#include "ControlRequest.h"
#include "LinuxDeviceAccess.h"
#include "AdcDriverContract.h"
#include "DriverProcess.h"
#include "FolderLock.h"
#include "ScratchFolder.h"
#include "WdmCardModel.h"

namespace adccardtest {
namespace {

using adccard::DriverProcess;
using namespace std::chrono_literals;

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// 0 or the errno of one control request.
int Send(int fd, adc_control_request& r) { return ::ioctl(fd, ADC_IOCTL_CONTROL, &r) == 0 ? 0 : errno; }

std::vector<std::string> Entries(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.emplace_back(e->d_name);
        ::closedir(d);
    }
    return names;
}

// The state letter of a process ("R", "S", "T" stopped, ...), or "" once it has gone.
std::string StateOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return {};
    const auto close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? std::string{} : line.substr(close + 2, 1);
}

// Waits for a process to end, up to a limit only a stalled machine comes near.
bool EndsSoon(pid_t pid, int& status)
{
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Stops a process and waits until it is stopped.
bool StopProcess(pid_t pid)
{
    if (::kill(pid, SIGSTOP) != 0) return false;
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (StateOf(pid) != "T") {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class DriverDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        driver = std::make_unique<DriverProcess>(Options());
        if (driver->Unavailable()) GTEST_SKIP() << driver->Why();
        ASSERT_TRUE(driver->Running()) << driver->Why();
    }

    // A driver that stops on request exits cleanly: under the sanitizers this also
    // says it ended without a leak or a fault.
    void TearDown() override
    {
        if (driver && driver->Running()) {
            const int status = driver->Stop();
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "driver status " << status;
        }
    }

    virtual DriverProcess::Options Options() const
    {
        DriverProcess::Options o;
        o.seed = 7;
        return o;
    }

    int OpenDevice() const { return ::open(driver->DevicePath().c_str(), O_RDWR | O_CLOEXEC); }

    // The kernel tells the driver of a dead program's close after the program has
    // gone: the card may still be busy for a moment.
    int OpenDeviceWhenFree() const
    {
        const auto until = std::chrono::steady_clock::now() + 5s;
        int fd;
        while ((fd = OpenDevice()) < 0 && errno == EBUSY && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(5ms);
        return fd;
    }

    // Runs an acquisition of `points` points (one accumulation) to its end.
    void Acquire(std::uint32_t points, int fd)
    {
        ASSERT_TRUE(driver->World("complete-after 0"));
        auto length =
            Request(AdcControl::SetSamLength,
                    {std::uint8_t(points), std::uint8_t(points >> 8), std::uint8_t(points >> 16), 0}, 0);
        auto start = Request(AdcControl::SamStart, {}, 0);
        ASSERT_EQ(0, Send(fd, length));
        ASSERT_EQ(0, Send(fd, start));
    }

    void ExpectRecords(const std::vector<std::uint32_t>& words, std::size_t records)
    {
        ASSERT_GE(words.size(), 2 * records);
        for (std::uint32_t i = 0; i < records; ++i) {
            std::uint32_t w1, w2;
            WdmCardModel::Point(7, i, 1, w1, w2);
            ASSERT_EQ(w1, words[2 * i]) << "record " << i;
            ASSERT_EQ(w2, words[2 * i + 1]) << "record " << i;
        }
    }

    std::unique_ptr<DriverProcess> driver;
};

TEST_F(DriverDeviceTest, TheCardIsTheOneEntryOfItsInterfaceClass)
{
    EXPECT_EQ(std::vector<std::string>{"0"}, Entries(driver->Root() + "/" ADC_INTERFACE_DIR));
    struct stat st;
    ASSERT_EQ(0, ::stat(driver->DevicePath().c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(0, st.st_size);
}

// What serves a folder, and what a device file is, can be told without a request
// to the card: the driver names its process on every file.
TEST_F(DriverDeviceTest, TheDriverNamesItsProcessOnEveryFile)
{
    for (const std::string& path : {driver->Root(), driver->ControlPath(), driver->DevicePath()}) {
        SCOPED_TRACE(path);
        char text[32] = {};
        const ssize_t n = ::getxattr(path.c_str(), ADC_DRIVER_ATTRIBUTE, text, sizeof text - 1);
        EXPECT_EQ(std::to_string(driver->Pid()), std::string(text, n > 0 ? std::size_t(n) : 0));
    }
    char what[128] = {};
    EXPECT_EQ(LinuxDeviceAccess::Kind::kDriverInUserSpace,
              LinuxDeviceAccess::KindOf(driver->DevicePath().c_str(), what, sizeof what));
    EXPECT_EQ("driver in user space, process " + std::to_string(driver->Pid()), what);
}

TEST_F(DriverDeviceTest, ControlRequestsReachTheCardAndAnswerOnlyWhatItGives)
{
    Fd fd(OpenDevice());
    ASSERT_GE(fd.get(), 0) << std::strerror(errno);

    auto write = Request(AdcControl::WriteLED, {0x34, 0x12}, 0);
    ASSERT_EQ(0, Send(fd.get(), write));
    EXPECT_EQ(0x1234, driver->Status("leds"));

    auto read = Request(AdcControl::ReadLED, {}, 16);
    std::memset(read.out, 0xEE, sizeof read.out);
    ASSERT_EQ(0, Send(fd.get(), read));
    EXPECT_EQ(2u, read.returned);
    EXPECT_EQ(0x34, read.out[0]);
    EXPECT_EQ(0x12, read.out[1]);
    EXPECT_EQ((std::vector<std::string>{"write LEDs 0x1234", "read LEDs (room for 16 bytes)"}),
              driver->Log());
}

TEST_F(DriverDeviceTest, RequestsWithLengthsBeyondTheirBuffersFailWithoutReachingTheCard)
{
    Fd fd(OpenDevice());
    ASSERT_GE(fd.get(), 0);
    struct Case {
        std::uint32_t in, out;
    } const cases[] = {{17, 0}, {0, 17}, {0xFFFFFFFF, 4}, {4, 0xFFFFFFFF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "in_length " << c.in << " out_length " << c.out);
        auto r = Request(AdcControl::ReadRelay, {}, 0);
        r.in_length = c.in;
        r.out_length = c.out;
        EXPECT_EQ(EINVAL, Send(fd.get(), r));
    }
    EXPECT_TRUE(driver->Log().empty());
}

TEST_F(DriverDeviceTest, OtherIoctlsAreNotTheCards)
{
    Fd fd(OpenDevice());
    ASSERT_GE(fd.get(), 0);
    std::uint64_t small = 0;
    EXPECT_EQ(-1, ::ioctl(fd.get(), _IOWR('A', 0x01, std::uint64_t), &small));
    EXPECT_EQ(ENOTTY, errno);
    termios t;
    EXPECT_EQ(-1, ::ioctl(fd.get(), TCGETS, &t));
    EXPECT_EQ(ENOTTY, errno);
    EXPECT_TRUE(driver->Log().empty());
}

TEST_F(DriverDeviceTest, RefusedRequestsFailWithAnIoError)
{
    Fd fd(OpenDevice());
    ASSERT_GE(fd.get(), 0);
    ASSERT_TRUE(driver->World("refuse 1"));
    auto r = Request(AdcControl::SamStop, {}, 0);
    EXPECT_EQ(EIO, Send(fd.get(), r));
    EXPECT_EQ(0, Send(fd.get(), r));
}

TEST_F(DriverDeviceTest, EveryReadDeliversTheRecordsFromTheFirst)
{
    Fd fd(OpenDevice());
    ASSERT_GE(fd.get(), 0);
    Acquire(300, fd.get());
    std::vector<std::uint32_t> words(2 * 300);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        std::fill(words.begin(), words.end(), 0);
        ASSERT_EQ(ssize_t(8 * 300), ::read(fd.get(), words.data(), 8 * 300));
        ExpectRecords(words, 300);
    }
    // Less than the card holds, then more: the read ends where the records end.
    ASSERT_EQ(ssize_t(8 * 10), ::read(fd.get(), words.data(), 8 * 10));
    ExpectRecords(words, 10);
    std::vector<std::uint32_t> more(2 * 1000);
    ASSERT_EQ(ssize_t(8 * 300), ::read(fd.get(), more.data(), 8 * 1000));
    ExpectRecords(more, 300);
    // Reading on, as a loop for the rest would, finds the end; then it starts again.
    EXPECT_EQ(0, ::read(fd.get(), more.data(), 8 * 700));
    EXPECT_EQ(ssize_t(8 * 300), ::read(fd.get(), more.data(), 8 * 1000));
}

TEST_F(DriverDeviceTest, TheLibrarysReadOfMoreThanTheCardHoldsIsOneReadOfTheCard)
{
    {
        Fd fd(OpenDevice());
        ASSERT_GE(fd.get(), 0);
        Acquire(300, fd.get());
    }
    ASSERT_TRUE(driver->World("clear-log"));
    LinuxDeviceAccess access(driver->Root().c_str());
    char path[4096];
    ASSERT_TRUE(access.FindDevice(kAdcCardInterface, 0, path, sizeof path));
    DeviceAccess::Handle h = access.Open(path);
    ASSERT_NE(nullptr, h);
    std::vector<std::uint32_t> words(2 * 1000, 0xEEEEEEEE);
    std::uint32_t got = 0;
    EXPECT_TRUE(access.Read(h, words.data(), 8 * 1000, got));
    access.Close(h);
    EXPECT_EQ(8u * 300, got);
    ExpectRecords(words, 300);
    EXPECT_EQ(0xEEEEEEEEu, words[2 * 300]);
    EXPECT_EQ(std::vector<std::string>{"read data 8000 bytes"}, driver->Log());
}

TEST_F(DriverDeviceTest, AReadOfTheWholeMemoryIsOneReadOfTheCard)
{
    Fd fd(OpenDevice());
    ASSERT_GE(fd.get(), 0);
    constexpr std::uint32_t points = WdmCardModel::kMemoryPoints;
    Acquire(points, fd.get());
    ASSERT_TRUE(driver->World("clear-log"));
    std::vector<std::uint32_t> words(2 * points);
    ASSERT_EQ(ssize_t(8 * points), ::read(fd.get(), words.data(), 8 * points));
    ExpectRecords(words, points);
    EXPECT_EQ(std::vector<std::string>{"read data " + std::to_string(8 * points) + " bytes"}, driver->Log());

    // Asking for more than the card holds ends where its records end.
    std::vector<std::uint32_t> more(4 * points);
    EXPECT_EQ(ssize_t(8 * points), ::read(fd.get(), more.data(), 16 * points));
}

TEST_F(DriverDeviceTest, ReadsOfPartialRecordsFail)
{
    Fd fd(OpenDevice());
    ASSERT_GE(fd.get(), 0);
    Acquire(16, fd.get());
    for (std::size_t size : {1u, 5u, 12u, 8u * 16 + 1}) {
        SCOPED_TRACE(size);
        std::vector<unsigned char> buf(size + 16, 0xAB);
        EXPECT_EQ(-1, ::read(fd.get(), buf.data(), size));
        EXPECT_EQ(EINVAL, errno);
        for (unsigned char b : buf) ASSERT_EQ(0xAB, b);
    }
}

TEST_F(DriverDeviceTest, TheCardTakesNoWritesAndHasNoPosition)
{
    Fd fd(OpenDevice());
    ASSERT_GE(fd.get(), 0);
    const char byte = 1;
    EXPECT_EQ(-1, ::write(fd.get(), &byte, 1));
    EXPECT_EQ(EINVAL, errno);
    EXPECT_EQ(-1, ::lseek(fd.get(), 8, SEEK_SET));
    EXPECT_EQ(ESPIPE, errno);
}

TEST_F(DriverDeviceTest, AnAbsentCardIsNotFoundButOpenHandlesKeepWorking)
{
    Fd fd(OpenDevice());
    ASSERT_GE(fd.get(), 0);
    ASSERT_TRUE(driver->World("absent"));
    EXPECT_TRUE(Entries(driver->Root() + "/" ADC_INTERFACE_DIR).empty());
    EXPECT_EQ(-1, OpenDevice());
    EXPECT_EQ(ENOENT, errno);
    auto r = Request(AdcControl::ReadKey, {}, 1);
    EXPECT_EQ(0, Send(fd.get(), r));

    // Back again, the card still belongs to the open file that held it.
    ASSERT_TRUE(driver->World("present"));
    EXPECT_EQ(-1, OpenDevice());
    EXPECT_EQ(EBUSY, errno);
    EXPECT_EQ(1, driver->Status("open"));
}

// Acquisition hardware serves one program's acquisitions: the card is granted to
// one open file at a time, and the driver names the holder to those it refuses.
TEST_F(DriverDeviceTest, TheCardIsGrantedToOneOpenFileAtATime)
{
    auto holderOf = [&]() -> std::string {
        char text[32] = {};
        const ssize_t n =
            ::getxattr(driver->DevicePath().c_str(), ADC_HOLDER_ATTRIBUTE, text, sizeof text - 1);
        return n < 0 ? std::string("errno ") + std::to_string(errno) : std::string(text, std::size_t(n));
    };
    EXPECT_EQ("errno " + std::to_string(ENODATA), holderOf());
    {
        Fd first(OpenDevice());
        ASSERT_GE(first.get(), 0);
        EXPECT_EQ(-1, OpenDevice());
        EXPECT_EQ(EBUSY, errno);
        EXPECT_EQ(std::to_string(::getpid()), holderOf());
        EXPECT_EQ(::getpid(), driver->Status("holder"));
        // The open file is the unit, not the descriptor: a duplicate shares it.
        Fd copy(::dup(first.get()));
        auto r = Request(AdcControl::ReadKey, {}, 1);
        EXPECT_EQ(0, Send(copy.get(), r));
    }
    Fd next(OpenDevice());
    EXPECT_GE(next.get(), 0) << "closing gives the card back";
    EXPECT_EQ(2, driver->Status("opens"));
}

// The holder is named by its process, whichever of its threads opened the card,
// to a second program that tries.
TEST_F(DriverDeviceTest, AnotherProgramIsToldTheHoldersProcess)
{
    int fd = -1;
    std::thread([&] { fd = OpenDevice(); }).join();
    Fd held(fd);
    ASSERT_GE(held.get(), 0);
    const pid_t holder = ::getpid();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        LinuxDeviceAccess access(driver->Root().c_str());
        char path[4096];
        if (!access.FindDevice(kAdcCardInterface, 0, path, sizeof path)) ::_exit(10);
        if (access.Open(path) != nullptr) ::_exit(11);
        const DeviceAccess::Failure why = access.LastFailure();
        if (why.reason != DeviceAccess::Failure::kBusy) ::_exit(12);
        ::_exit(why.holder == holder ? 0 : 13);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
}

TEST_F(DriverDeviceTest, TheWorldSideSaysWhyACommandFailed)
{
    std::string answer;
    EXPECT_FALSE(driver->World("temperature warm", &answer));
    EXPECT_EQ(0u, answer.rfind("error: expected degrees Celsius", 0)) << answer;
    // Reading alone shows the card's state.
    const int fd = ::open(driver->ControlPath().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    char buf[1024] = {};
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    ASSERT_GT(n, 0);
    EXPECT_EQ(0, std::strncmp(buf, "present 1\n", 10)) << buf;
}

// A shell's `echo bogus > control` only says "Invalid argument": the reason goes
// to the driver's error output too, where the person who started it sees it.
TEST(DriverErrorOutput, TellsWhyACommandWasNotUnderstood)
{
    const adctesting::ScratchFolder dir("adc-driver-stderr");
    ASSERT_TRUE(dir.Made()) << dir.Error();
    DriverProcess::Options o;
    o.errorFile = (dir / "stderr").string();
    {
        DriverProcess driver(o);
        if (driver.Unavailable()) GTEST_SKIP() << driver.Why();
        ASSERT_TRUE(driver.Running()) << driver.Why();
        EXPECT_TRUE(driver.World("key 3"));
        // The write with a line not understood changes nothing; what the driver
        // says of it is safe to print.
        EXPECT_FALSE(driver.World("key 4\ntemprature 30\x1b[2J\nkey 5"));
        EXPECT_EQ(3, driver.Status("key"));
    }
    std::ifstream in(o.errorFile);
    const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ("adc-card-driverd: error: unknown command: temprature 30\\x1b[2J\n", said);
}

TEST_F(DriverDeviceTest, AStoppedDriverLeavesNoMountAndFailsItsOpenHandles)
{
    Fd fd(OpenDevice());
    ASSERT_GE(fd.get(), 0);
    const int status = driver->Stop(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(driver->MountedWhenItEnded()) << "the driver left its unmount to the helper";
    EXPECT_FALSE(driver->LeftAMount());
    auto r = Request(AdcControl::ReadKey, {}, 1);
    EXPECT_NE(0, Send(fd.get(), r));
    std::uint64_t record;
    EXPECT_EQ(-1, ::read(fd.get(), &record, sizeof record));
}

// A driver that stops or dies while a request waits for its answer: the request
// fails, later ones fail at once, and the mount goes. SIGINT stops the driver even
// when it was started ignoring it, as a shell starts a background job; a driver
// told to stop unmounts itself, a killed one leaves that to the unmount helper.
class DriverStopsMidRequestTest : public DriverDeviceTest, public ::testing::WithParamInterface<int> {
protected:
    DriverProcess::Options Options() const override
    {
        DriverProcess::Options o = DriverDeviceTest::Options();
        o.ignoreInterrupts = GetParam() == SIGINT;
        return o;
    }
};

TEST_P(DriverStopsMidRequestTest, TheWaitingRequestFailsAndNothingHangs)
{
    Fd fd(OpenDevice());
    ASSERT_GE(fd.get(), 0);
    ASSERT_TRUE(driver->World("stall"));
    auto waiting = std::async(std::launch::async, [&] {
        auto r = Request(AdcControl::ReadLED, {}, 2);
        return Send(fd.get(), r);
    });
    ASSERT_TRUE(driver->WaitUntilHeld(1)) << "the request never reached the driver";
    const int status = driver->Stop(GetParam());
    ASSERT_EQ(std::future_status::ready, waiting.wait_for(10s));
    EXPECT_NE(0, waiting.get());
    if (GetParam() != SIGKILL) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "driver status " << status;
        EXPECT_FALSE(driver->MountedWhenItEnded()) << "the driver left its unmount to the helper";
    }

    auto later = Request(AdcControl::ReadLED, {}, 2);
    EXPECT_NE(0, Send(fd.get(), later));
    EXPECT_FALSE(driver->Mounted());
    EXPECT_FALSE(driver->LeftAMount()) << "the mount outlived its driver";
}

INSTANTIATE_TEST_SUITE_P(Signals, DriverStopsMidRequestTest, ::testing::Values(SIGTERM, SIGINT, SIGKILL),
                         [](const ::testing::TestParamInfo<int>& p) {
                             return std::string(p.param == SIGKILL  ? "Killed"
                                                : p.param == SIGINT ? "Interrupted"
                                                                    : "Terminated");
                         });

extern "C" void NoteSignal(int) {}

std::string DriverStatus(const DriverProcess& driver)
{
    std::string answer;
    return driver.World("status", &answer) ? answer : "(no answer)";
}

// Where process `pid` waits, and its signal state, for a failure message.
std::string ProcessWaitsIn(pid_t pid)
{
    std::ifstream wchan("/proc/" + std::to_string(pid) + "/wchan");
    std::string text = "wchan ";
    std::string word;
    wchan >> word;
    text += word.empty() ? "?" : word;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("State:", 0) == 0 || line.rfind("Sig", 0) == 0 || line.rfind("ShdPnd:", 0) == 0)
            text += "; " + line;
    return text;
}

// A program blocked in a request that the driver holds ends on a signal as
// promptly as anywhere else: the driver answers the kernel's interrupt, the
// request fails with EINTR, and the card never sees it. Without that the program
// waits in the kernel, beyond SIGKILL even, for as long as the driver holds it.
TEST_F(DriverDeviceTest, ASignalEndsARequestTheDriverHolds)
{
    struct Row {
        const char* what;
        int signal;
        bool handled;  // the program catches the signal and goes on
        bool read;     // blocked in a read, else in a control request
    } const rows[] = {
        {"SIGINT ends a control request", SIGINT, false, false},
        {"SIGTERM ends a read", SIGTERM, false, true},
        {"a caught SIGINT fails the control request", SIGINT, true, false},
        {"a caught SIGTERM fails the read", SIGTERM, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(driver->World("reset\nclear-log\nstall"));
        const long long held = driver->Status("held");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            struct sigaction sa {};
            sa.sa_handler = NoteSignal;
            sa.sa_flags = SA_RESTART;
            if (row.handled) ::sigaction(row.signal, &sa, nullptr);
            const int fd = OpenDeviceWhenFree();
            if (fd < 0) ::_exit(10);
            std::uint64_t record;
            auto r = Request(AdcControl::ReadLED, {}, 2);
            const int err = row.read ? (::read(fd, &record, sizeof record) < 0 ? errno : 0) : Send(fd, r);
            ::_exit(err == EINTR ? 0 : err == 0 ? 11 : 12);
        }
        ASSERT_TRUE(driver->WaitUntilHeld(unsigned(held + 1))) << "the request never reached the driver";
        ASSERT_EQ(0, ::kill(child, row.signal));
        int status = 0;
        // A program that ends ends at once; the limit is for a slow machine running
        // the program under valgrind, whose end (its own reports) takes a while.
        const auto until = std::chrono::steady_clock::now() + 60s;
        pid_t ended = 0;
        while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(10ms);
        if (ended != child) {
            ADD_FAILURE() << "the program did not end on its signal; it waits in " << ProcessWaitsIn(child)
                          << "\nthe driver's status:\n"
                          << DriverStatus(*driver);
            driver->Stop();  // answers what it holds, which frees the program
            ::waitpid(child, &status, 0);
            return;
        }
        if (row.handled)
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        else
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == row.signal) << "status " << status;
        EXPECT_TRUE(driver->Log().empty()) << "the card saw the request";
        // The driver goes on serving, and the next program gets the card.
        Fd fd(OpenDeviceWhenFree());
        ASSERT_GE(fd.get(), 0) << std::strerror(errno);
        auto r = Request(AdcControl::ReadLED, {}, 2);
        EXPECT_EQ(0, Send(fd.get(), r));
    }
}

// Closing a file of a FUSE mount makes the kernel wait for the driver's answer to
// a flush, beyond the reach of any signal. The driver asks for none, so a program
// whose driver is stopped closes its files and ends at once, also the first
// program on a fresh driver, which the kernel kept waiting until the driver
// answered its first flush.
TEST(DriverClose, AProgramEndsAtOnceWhileItsDriverIsStopped)
{
    struct Row {
        const char* what;
        bool card;   // the card's file, else the control file
        bool close;  // closes it itself, else leaves that to its end
    } const rows[] = {
        {"closing the card's file", true, true},
        {"ending with the card's file open", true, false},
        {"ending with the control file open", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        DriverProcess driver;
        if (driver.Unavailable()) GTEST_SKIP() << driver.Why();
        ASSERT_TRUE(driver.Running()) << driver.Why();
        int opened[2], go[2];
        ASSERT_EQ(0, ::pipe2(opened, O_CLOEXEC));
        ASSERT_EQ(0, ::pipe2(go, O_CLOEXEC));
        const std::string path = row.card ? driver.DevicePath() : driver.ControlPath();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
            if (fd < 0) ::_exit(10);
            (void)!::write(opened[1], "o", 1);
            char byte;
            ::close(go[1]);
            while (::read(go[0], &byte, 1) > 0) {}
            if (row.close && ::close(fd) != 0) ::_exit(11);
            ::_exit(0);
        }
        ::close(opened[1]);
        ::close(go[0]);
        char byte = 0;
        ASSERT_EQ(1, ::read(opened[0], &byte, 1)) << "the program could not open " << path;
        ::close(opened[0]);
        ASSERT_TRUE(StopProcess(driver.Pid()));
        ::close(go[1]);
        int status = 0;
        const bool ended = EndsSoon(child, status);
        ::kill(driver.Pid(), SIGCONT);
        if (!ended) {
            ADD_FAILURE() << "the program waited for its stopped driver";
            ::waitpid(child, &status, 0);
            continue;
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const int stopped = driver.Stop();
        EXPECT_TRUE(WIFEXITED(stopped) && WEXITSTATUS(stopped) == 0) << stopped;
    }
}

// A request of the card's file held by the driver keeps no other call of that
// file waiting: the file closes at once, and the card is free once the program
// has gone.
TEST_F(DriverDeviceTest, TheCardsFileClosesAtOnceWhileARequestOfItIsHeld)
{
    ASSERT_TRUE(driver->World("stall"));
    int closed[2];
    ASSERT_EQ(0, ::pipe2(closed, O_CLOEXEC));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = OpenDevice();
        if (fd < 0) ::_exit(10);
        std::thread([fd] {
            auto r = Request(AdcControl::ReadLED, {}, 2);
            Send(fd, r);
        }).detach();
        if (!driver->WaitUntilHeld(1)) ::_exit(11);
        if (::close(fd) != 0) ::_exit(12);
        (void)!::write(closed[1], "c", 1);
        ::_exit(0);
    }
    ::close(closed[1]);
    char byte = 0;
    pollfd p{closed[0], POLLIN, 0};
    EXPECT_GT(::poll(&p, 1, 30000), 0) << "the close waited for the held request";
    EXPECT_EQ(1, ::read(closed[0], &byte, 1));
    ::close(closed[0]);
    int status = 0;
    ASSERT_TRUE(EndsSoon(child, status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    Fd next(OpenDeviceWhenFree());
    EXPECT_GE(next.get(), 0) << "the card was not given back: " << std::strerror(errno);
}

std::string Contents(const std::string& path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(DriverDeviceTest, ASecondDriverDoesNotMountOverTheFirstAndNamesIt)
{
    const adctesting::ScratchFolder dir("adc-driver-second");
    ASSERT_TRUE(dir.Made()) << dir.Error();
    DriverProcess::Options o;
    o.root = driver->Root();
    o.errorFile = (dir / "stderr").string();
    {
        DriverProcess second(o);
        EXPECT_FALSE(second.Running());
        EXPECT_FALSE(second.Unavailable()) << second.Why();
    }
    const std::string text = Contents(o.errorFile);
    EXPECT_NE(std::string::npos, text.find("is already served by adc-card-driverd (process " +
                                           std::to_string(driver->Pid()) + ")"))
        << text;
    EXPECT_EQ(1, driver->Status("present"));
}

TEST(DriverRootTest, AMissingRootIsCreatedAndRemovedAgain)
{
    const adctesting::ScratchFolder base("adc-driver-root");
    ASSERT_TRUE(base.Made()) << base.Error();
    DriverProcess::Options o;
    o.root = (base / "root").string();
    {
        DriverProcess driver(o);
        if (driver.Unavailable()) GTEST_SKIP() << driver.Why();
        ASSERT_TRUE(driver.Running()) << driver.Why();
        struct stat st;
        EXPECT_EQ(0, ::stat(driver.DevicePath().c_str(), &st));
        driver.Stop();
    }
    struct stat st;
    EXPECT_NE(0, ::stat(o.root.c_str(), &st));
    EXPECT_TRUE(std::filesystem::is_empty(base.Path())) << "the driver left something";
}

struct ProgramRun {
    int status;
    std::string output;
};

ProgramRun RunDriver(const std::string& arguments)
{
    const std::string command = std::string(ADC_DRIVER_PATH) + " " + arguments + " 2>&1";
    ProgramRun run{-1, {}};
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) run.output += buf;
        run.status = ::pclose(p);
    }
    return run;
}

TEST(DriverProgram, BadCommandLinesAreRefusedBeforeAnythingIsMounted)
{
    struct Row {
        const char* arguments;
        const char* says;
    } const rows[] = {
        {"--root /nonexistent/adc --bogus", "unexpected argument '--bogus'"},
        {"--root /nonexistent/adc --ready-fd x", "--ready-fd needs a descriptor number"},
        {"--root /nonexistent/adc --seed -", "--seed needs a number"},
        {"--root /nonexistent/adc --command 'temperature warm'", "error: expected degrees Celsius"},
        {"--root", "unexpected argument '--root'"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments);
        const ProgramRun run = RunDriver(row.arguments);
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 2) << run.status;
        EXPECT_NE(std::string::npos, run.output.find(row.says)) << run.output;
    }
}

// Found out at once, not once serving: whoever waits for "ready" would wait for ever.
TEST(DriverProgram, AReadyDescriptorNotOpenForWritingIsRefusedAtStart)
{
    const adctesting::ScratchFolder top("adc-driver-ready");
    ASSERT_TRUE(top.Made()) << top.Error();
    const std::string root = (top / "adc").string();
    struct Row {
        const char* what;
        std::string arguments;
    } const rows[] = {
        {"not open", "--root " + root + " --ready-fd 987"},
        {"open for reading only", "--root " + root + " --ready-fd 9 9</dev/null"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const ProgramRun run = RunDriver(row.arguments);
        EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 1) << run.status;
        EXPECT_NE(std::string::npos, run.output.find("is not a descriptor open for writing")) << run.output;
        EXPECT_FALSE(std::filesystem::exists(root)) << "nothing is left behind";
    }
}

// A driver removes the root it made when it stops; one that was killed could
// not, and the next driver started there takes the empty folder over.
TEST(DriverProgram, AStartAfterAKilledDriverClearsTheFolderItLeft)
{
    // Declared before the drivers: it goes after each of them has stopped.
    const adctesting::ScratchFolder top("adc-driver-left");
    ASSERT_TRUE(top.Made()) << top.Error();
    const std::string made = (top / "made").string(), own = (top / "own").string();
    ASSERT_EQ(0, ::mkdir(own.c_str(), 0755));
    DriverProcess::Options o;
    for (const std::string& root : {made, own}) {
        SCOPED_TRACE(root);
        o.root = root;
        {
            DriverProcess killed(o);
            if (killed.Unavailable()) GTEST_SKIP() << killed.Why();
            ASSERT_TRUE(killed.Running()) << killed.Why();
            killed.Stop(SIGKILL);
        }
        ASSERT_TRUE(std::filesystem::is_empty(root)) << "the killed driver left its folder, as it must";
        DriverProcess next(o);
        ASSERT_TRUE(next.Running()) << next.Why();
        const int status = next.Stop();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        // A folder the driver found (made by its user) is the user's and stays.
        EXPECT_EQ(root == own, std::filesystem::exists(root));
    }
    // Once cleared, a folder made again by hand is the user's.
    ASSERT_EQ(0, ::mkdir(made.c_str(), 0755));
    o.root = made;
    {
        DriverProcess again(o);
        ASSERT_TRUE(again.Running()) << again.Why();
    }
    EXPECT_TRUE(std::filesystem::exists(made));
}

// How many mounts /proc/self/mountinfo lists at `path`.
int MountsAt(const std::string& path)
{
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, dev, root, point;
        fields >> id >> parent >> dev >> root >> point;
        if (point == path) ++count;
    }
    return count;
}

int WaitFor(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return status;
}

// A driver started by hand, with its records kept under `runtime`: released by
// closing `go`, so that two start at the same moment.
struct StartedDriver {
    pid_t pid = -1;
    int ready = -1;  // reads "ready" once it serves
    std::string errorFile;
};

StartedDriver StartDriverAt(const std::string& root, const std::string& runtime, const int go[2], int index)
{
    StartedDriver d;
    d.errorFile = runtime + "/stderr-" + std::to_string(index);
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return d;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        const int err = ::open(d.errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int out = ::open("/dev/null", O_WRONLY);
        if (err < 0 || out < 0) ::_exit(126);
        // Out of the way of descriptor 3, which the driver is told to write to.
        ::close(go[1]);
        const int wait = ::fcntl(go[0], F_DUPFD_CLOEXEC, 10), readyOut = ::fcntl(ready[1], F_DUPFD, 10);
        if (wait < 0 || readyOut < 0) ::_exit(126);
        ::dup2(err, STDERR_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(readyOut, 3);
        char byte;
        while (::read(wait, &byte, 1) > 0) {}
        const char* const argv[] = {ADC_DRIVER_PATH, "--root", root.c_str(), "--ready-fd", "3", nullptr};
        ::execv(argv[0], const_cast<char* const*>(argv));
        ::_exit(127);
    }
    ::close(ready[1]);
    d.pid = pid;
    d.ready = ready[0];
    return d;
}

// True once the driver says it serves; false when it ended (or did not get ready)
// first.
bool ServesSoon(const StartedDriver& d)
{
    pollfd p{d.ready, POLLIN, 0};
    char buf[8] = {};
    return ::poll(&p, 1, 30000) > 0 && ::read(d.ready, buf, sizeof buf) > 0 &&
           std::strncmp(buf, "ready", 5) == 0;
}

class DriverFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "FUSE cannot be used here";
        scratch_.emplace("adc-driver-folder");
        ASSERT_TRUE(scratch_->Made()) << scratch_->Error();
        top_ = scratch_->String();
        runtime_ = top_ + "/run";
        ASSERT_EQ(0, ::mkdir(runtime_.c_str(), 0700));
    }
    // Whatever a failing case left running or mounted goes first.
    void TearDown() override
    {
        for (pid_t pid : started_) {
            ::kill(pid, SIGKILL);
            WaitFor(pid);
        }
        if (top_.empty()) return;
        std::ifstream in("/proc/self/mountinfo");
        std::string line;
        std::vector<std::string> mounts;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string id, parent, dev, root, point;
            fields >> id >> parent >> dev >> root >> point;
            if (point.rfind(top_ + "/", 0) == 0) mounts.push_back(point);
        }
        for (auto m = mounts.rbegin(); m != mounts.rend(); ++m) ::umount2(m->c_str(), MNT_DETACH);
        // Only once nothing is mounted in it: removing it sooner would reach into a
        // driver's card files.
        scratch_->Remove();
    }
    StartedDriver Start(const std::string& root, const int go[2], int index)
    {
        StartedDriver d = StartDriverAt(root, runtime_, go, index);
        if (d.pid > 0) started_.push_back(d.pid);
        return d;
    }
    int Wait(pid_t pid)
    {
        const int status = WaitFor(pid);
        started_.erase(std::remove(started_.begin(), started_.end(), pid), started_.end());
        return status;
    }
    // The driver's records of the folders it made: none is left once it stopped.
    std::string Records() const { return runtime_ + "/adc-card-driverd"; }

    // Made once FUSE is known to be usable; removed in TearDown, after the mounts.
    std::optional<adctesting::ScratchFolder> scratch_;
    std::string top_, runtime_;
    std::vector<pid_t> started_;
};

// Started at the same moment on one new folder, one driver serves and the other
// says which process does and ends; once the one stops, nothing is left.
TEST_F(DriverFolderTest, OfTwoDriversStartedTogetherOneServesAndNothingIsLeft)
{
    for (int attempt = 0; attempt < 6; ++attempt) {
        SCOPED_TRACE(attempt);
        const std::string root = top_ + "/adc-" + std::to_string(attempt);
        int go[2];
        ASSERT_EQ(0, ::pipe2(go, O_CLOEXEC));
        StartedDriver drivers[2] = {Start(root, go, 0), Start(root, go, 1)};
        ::close(go[0]);
        ::close(go[1]);
        ASSERT_GT(drivers[0].pid, 0);
        ASSERT_GT(drivers[1].pid, 0);
        const bool serves[2] = {ServesSoon(drivers[0]), ServesSoon(drivers[1])};
        for (const StartedDriver& d : drivers) ::close(d.ready);
        EXPECT_EQ(1, MountsAt(root)) << "mounts at " << root;
        ASSERT_NE(serves[0], serves[1]) << "both or neither serve: " << Contents(drivers[0].errorFile)
                                        << " / " << Contents(drivers[1].errorFile);
        const StartedDriver& winner = drivers[serves[0] ? 0 : 1];
        const StartedDriver& loser = drivers[serves[0] ? 1 : 0];
        const int lost = Wait(loser.pid);
        EXPECT_TRUE(WIFEXITED(lost) && WEXITSTATUS(lost) == 1) << "status " << lost;
        const std::string said = Contents(loser.errorFile);
        EXPECT_NE(std::string::npos, said.find("is already served by adc-card-driverd (process " +
                                               std::to_string(winner.pid) + ")"))
            << said;

        ::kill(winner.pid, SIGTERM);
        const int won = Wait(winner.pid);
        EXPECT_TRUE(WIFEXITED(won) && WEXITSTATUS(won) == 0) << "status " << won;
        EXPECT_EQ(0, MountsAt(root));
        EXPECT_FALSE(std::filesystem::exists(root)) << "the folder made is left";
        EXPECT_FALSE(std::filesystem::exists(Records())) << "a record is left";
    }
}

// Mounted over, the folder's files would be hidden for as long as the card is
// served: refused, unless asked for.
TEST_F(DriverFolderTest, AFolderThatHoldsFilesIsServedOnlyWhenAllowed)
{
    const std::string root = top_ + "/adc", file = root + "/notes.txt";
    ASSERT_EQ(0, ::mkdir(root.c_str(), 0755));
    std::ofstream(file) << "mine\n";

    DriverProcess::Options o;
    o.root = root;
    o.errorFile = top_ + "/stderr";
    {
        DriverProcess refused(o);
        EXPECT_FALSE(refused.Running());
    }
    const std::string said = Contents(o.errorFile);
    EXPECT_NE(std::string::npos, said.find(root + " is not empty")) << said;
    EXPECT_NE(std::string::npos, said.find("--allow-nonempty")) << said;
    EXPECT_EQ("mine\n", Contents(file));

    o.arguments = {"--allow-nonempty"};
    {
        DriverProcess driver(o);
        ASSERT_TRUE(driver.Running()) << driver.Why();
        EXPECT_FALSE(std::filesystem::exists(file));
        const int status = driver.Stop();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_EQ("mine\n", Contents(file)) << "the folder and its files are the user's";
}

// A driver that cannot use FUSE at all leaves neither the folder it made nor a
// folder of records. The machine's /dev/fuse is taken away in a mount namespace
// of the driver's own, which needs root.
TEST_F(DriverFolderTest, ADriverWithoutDevFuseLeavesNothingBehind)
{
    const std::string root = top_ + "/adc", said = top_ + "/stderr";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::unshare(CLONE_NEWNS) != 0) ::_exit(77);
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(77);
        if (::mount("tmpfs", "/dev", "tmpfs", 0, "mode=0755") != 0) ::_exit(77);
        ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        const int err = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err < 0) ::_exit(126);
        ::dup2(err, STDERR_FILENO);
        ::dup2(err, STDOUT_FILENO);
        const char* const argv[] = {ADC_DRIVER_PATH, "--root", root.c_str(), nullptr};
        ::execv(argv[0], const_cast<char* const*>(argv));
        ::_exit(127);
    }
    started_.push_back(pid);
    const int status = Wait(pid);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace of its own here";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status << ": " << Contents(said);
    EXPECT_NE(std::string::npos, Contents(said).find("/dev/fuse")) << Contents(said);
    EXPECT_FALSE(std::filesystem::exists(root));
    EXPECT_FALSE(std::filesystem::exists(Records()));
}

// A stopped driver's mount keeps whoever looks into it waiting in the kernel for
// as long as the driver is stopped. Another driver, recorded beside it, starts
// and stops as if it were not there, and one started at its very folder is told
// which driver serves there.
TEST_F(DriverFolderTest, ADriverStartsAndStopsWhileAnotherIsStopped)
{
    struct Row {
        const char* what;
        bool ownFolder;  // an empty folder there already (new: made by the driver)
        bool atTheStopped;
    } const rows[] = {
        {"in a new folder", false, false},
        {"in an empty folder of its own", true, false},
        {"at the stopped driver's folder", false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        int go[2];
        ASSERT_EQ(0, ::pipe2(go, O_CLOEXEC));
        const std::string stoppedRoot = top_ + "/stopped-" + std::to_string(&row - rows);
        const StartedDriver stopped = Start(stoppedRoot, go, 0);
        ::close(go[0]);
        ::close(go[1]);
        ASSERT_TRUE(ServesSoon(stopped)) << Contents(stopped.errorFile);
        ::close(stopped.ready);
        ASSERT_TRUE(StopProcess(stopped.pid));

        const std::string root =
            row.atTheStopped ? stoppedRoot : top_ + "/other-" + std::to_string(&row - rows);
        if (row.ownFolder) {
            ASSERT_EQ(0, ::mkdir(root.c_str(), 0755));
        }
        ASSERT_EQ(0, ::pipe2(go, O_CLOEXEC));
        const StartedDriver other = Start(root, go, 1);
        ::close(go[0]);
        ::close(go[1]);
        int status = 0;
        if (row.atTheStopped) {
            ::close(other.ready);
            ASSERT_TRUE(EndsSoon(other.pid, status)) << "the driver waited on the stopped one's mount";
            started_.erase(std::remove(started_.begin(), started_.end(), other.pid), started_.end());
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
            EXPECT_NE(std::string::npos, Contents(other.errorFile)
                                             .find("is already served by adc-card-driverd (process " +
                                                   std::to_string(stopped.pid) + ")"))
                << Contents(other.errorFile);
        } else {
            ASSERT_TRUE(ServesSoon(other)) << "it did not start: " << Contents(other.errorFile);
            ::close(other.ready);
            ::kill(other.pid, SIGTERM);
            ASSERT_TRUE(EndsSoon(other.pid, status)) << "the driver waited on the stopped one's mount";
            started_.erase(std::remove(started_.begin(), started_.end(), other.pid), started_.end());
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            EXPECT_EQ(0, MountsAt(root));
            EXPECT_EQ(row.ownFolder, std::filesystem::exists(root))
                << "the folder is the user's, or the driver's";
        }

        ASSERT_EQ(0, ::kill(stopped.pid, SIGCONT));
        ::kill(stopped.pid, SIGTERM);
        ASSERT_TRUE(EndsSoon(stopped.pid, status));
        started_.erase(std::remove(started_.begin(), started_.end(), stopped.pid), started_.end());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_FALSE(std::filesystem::exists(stoppedRoot));
        if (row.ownFolder) {
            ASSERT_EQ(0, ::rmdir(root.c_str()));
        }
        EXPECT_FALSE(std::filesystem::exists(Records())) << "a record or a lock is left";
    }
}

// Drivers started at once in sibling folders each take the lock of their own
// folder only: all serve, none waits on another, and nothing is left once they
// stopped. Held by hand, the lock one shared on their parent folder (older drivers
// took it) and a sibling's own keep no driver waiting either.
TEST_F(DriverFolderTest, DriversInSiblingFoldersNeverWaitOnEachOther)
{
    const int parent = ::open(top_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(parent, 0);
    ASSERT_EQ(0, ::flock(parent, LOCK_EX | LOCK_NB));
    ASSERT_EQ(0, ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1));
    adccard::FolderLock sibling(top_ + "/held");
    ASSERT_EQ(adccard::FolderLock::Outcome::Locked, sibling.Claim(0));

    constexpr int kDrivers = 8;
    int go[2];
    ASSERT_EQ(0, ::pipe2(go, O_CLOEXEC));
    std::vector<StartedDriver> drivers;
    for (int i = 0; i < kDrivers; ++i)
        drivers.push_back(Start(top_ + "/sibling-" + std::to_string(i), go, i));
    ::close(go[0]);
    ::close(go[1]);
    for (const StartedDriver& d : drivers) {
        EXPECT_TRUE(ServesSoon(d)) << "a driver did not start: " << Contents(d.errorFile);
        ::close(d.ready);
    }
    for (const StartedDriver& d : drivers) ::kill(d.pid, SIGTERM);
    for (int i = 0; i < kDrivers; ++i) {
        int status = 0;
        ASSERT_TRUE(EndsSoon(drivers[i].pid, status));
        started_.erase(std::remove(started_.begin(), started_.end(), drivers[i].pid), started_.end());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "driver " << i << ": " << status;
        EXPECT_FALSE(std::filesystem::exists(top_ + "/sibling-" + std::to_string(i)));
    }
    sibling.Leave();
    ::close(parent);
    EXPECT_FALSE(std::filesystem::exists(Records())) << "a record or a lock is left";
}

TEST(DriverProgram, HelpListsTheWorldSideCommands)
{
    const ProgramRun run = RunDriver("--help");
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
    for (const char* word : {"--root", "--ready-fd", "refuse N", "absent", "log", "status"})
        EXPECT_NE(std::string::npos, run.output.find(word)) << word;
}

TEST(DriverProgram, ARootThatIsAFileIsRefused)
{
    char path[] = "/tmp/adc-driver-file-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const ProgramRun run = RunDriver(std::string("--root ") + path);
    ::unlink(path);
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 1) << run.status;
    EXPECT_NE(std::string::npos, run.output.find("is not a directory")) << run.output;
}

// What CTest does to a test that runs out of time: the test and everything it
// started are stopped and killed, the driver's unmount helper first.
void KillAsATimeoutDoes(pid_t pid)
{
    ::kill(pid, SIGSTOP);
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "stat");
        std::string line;
        if (!std::getline(in, line)) continue;
        // "PID (COMMAND) STATE PARENT ...", where COMMAND may hold anything.
        const auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        if (rest >> state >> parent && parent == pid) ::kill(std::atoi(line.c_str()), SIGKILL);
    }
    ::kill(pid, SIGKILL);
}

TEST(MountSweep, ClearsWhatTimedOutTestsLeftAndLeavesServedRootsAlone)
{
    // Declared before the drivers: it goes after each of them has stopped.
    const adctesting::ScratchFolder top("adc-sweep");
    ASSERT_TRUE(top.Made()) << top.Error();
    const std::string base = (top / "base").string(), shared = (top / "shared").string(),
                      served = (top / "served").string();
    for (const std::string& dir : {base, shared, served}) ASSERT_EQ(0, ::mkdir(dir.c_str(), 0755));
    auto at = [](const std::string& root) {
        DriverProcess::Options o;
        o.root = root;
        return o;
    };
    {
        DriverProcess timedOut(at(base + "/drv-timed-out")), stillServing(at(base + "/drv-serving")),
            timedOutShared(at(shared)), servedShared(at(served));
        if (timedOut.Unavailable()) GTEST_SKIP() << timedOut.Why();
        for (const DriverProcess* d : {&timedOut, &stillServing, &timedOutShared, &servedShared})
            ASSERT_TRUE(d->Running()) << d->Why();
        KillAsATimeoutDoes(timedOut.Pid());
        KillAsATimeoutDoes(timedOutShared.Pid());

        const std::string sweep =
            std::string(ADC_DRIVER_SWEEP_PATH) + " " + base + " " + shared + " " + served;
        EXPECT_EQ(0, std::system(sweep.c_str()));

        EXPECT_FALSE(timedOut.Mounted()) << "a dead mount under the base";
        EXPECT_FALSE(timedOutShared.Mounted()) << "a dead mount at a shared root";
        EXPECT_FALSE(stillServing.Mounted()) << "a driver still serving under the base";
        const int status = stillServing.Stop();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "told to stop, status " << status;
        EXPECT_FALSE(std::filesystem::exists(base + "/drv-timed-out"));
        EXPECT_TRUE(servedShared.Mounted());
        EXPECT_EQ(1, servedShared.Status("present")) << "the served root stopped answering";
    }
}

}  // namespace
}  // namespace adccardtest
