// adcctl as an unchanged program on the system's platform, reaching the card that
// adc-card-driverd serves through the kernel: found where the environment says,
// also when a user without root started the driver.

#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AdcControlCodes.h"
#include "AdcDriverContract.h"
#include "AdcctlRun.h"
#include "ChildProgram_linux.h"
#include "DriverProcess.h"
#include "ScratchFolder.h"

namespace {

namespace fs = std::filesystem;
using adccard::DriverProcess;
using adctoolstest::ChildProgram;
using adctoolstest::RunResult;
using ::testing::HasSubstr;
using ::testing::Not;

std::string Variable(const std::string& root) { return "ADC_DEVICE_ROOT=" + root; }

TEST(AdcctlOnTheSystem, FindsTheDriverTheVariableNames)
{
    DriverProcess::Options o;
    o.commands = {"temperature 31.5"};
    DriverProcess driver(o);
    if (driver.Unavailable()) GTEST_SKIP() << driver.Why();
    ASSERT_TRUE(driver.Running()) << driver.Why();

    ChildProgram temp({ADC_ADCCTL_PATH, "temp", "--system"}, {{Variable(driver.Root())}});
    EXPECT_EQ(0, temp.Wait()) << temp.Err();
    EXPECT_THAT(temp.Out(), HasSubstr("temperature (pt100): 31.5"));
    EXPECT_EQ(1, driver.Status("opens"));
}

// A driver of the test's own, serving in a folder adcctl is pointed at.
class AdcctlOnADriver : public ::testing::Test {
protected:
    void SetUp() override
    {
        driver = std::make_unique<DriverProcess>();
        if (driver->Unavailable()) GTEST_SKIP() << driver->Why();
        ASSERT_TRUE(driver->Running()) << driver->Why();
    }
    RunResult Run(std::initializer_list<const char*> args) const
    {
        std::vector<const char*> argv = {"adcctl"};
        argv.insert(argv.end(), args);
        argv.push_back("--device-root");
        argv.push_back(driver->Root().c_str());
        std::ostringstream out, err;
        const int status = adctools::RunAdcctl(int(argv.size()), argv.data(), out, err);
        return {status, out.str(), err.str()};
    }
    // Waits until the card runs an acquisition.
    bool WaitUntilRunning() const
    {
        for (int i = 0; i < 3000; ++i) {
            if (driver->Status("running") == 1) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    std::unique_ptr<DriverProcess> driver;
};

// Two programs: one acquiring, the other told who has the card, and then given
// it once the first has gone.
TEST_F(AdcctlOnADriver, ACardInUseNamesTheProgramThatHasIt)
{
    ASSERT_TRUE(driver->World("hold"));
    ChildProgram acquiring({ADC_ADCCTL_PATH, "acquire", "--device-root", driver->Root(), "--timeout", "120"});
    ASSERT_TRUE(WaitUntilRunning()) << acquiring.Err();

    const RunResult busy = Run({"temp"});
    EXPECT_EQ(adctools::kExitCardError, busy.status);
    EXPECT_THAT(busy.err, HasSubstr("ADConfig failed: 103"));
    EXPECT_THAT(busy.err, HasSubstr("the card is in use by another program (process " +
                                    std::to_string(acquiring.Pid()) + ")"));
    EXPECT_EQ(1, driver->Status("running")) << "the acquisition was not disturbed";

    acquiring.Signal(SIGKILL);
    acquiring.Wait();
    const RunResult free = Run({"temp"});
    EXPECT_EQ(adctools::kExitOk, free.status) << free.err;
}

// A peripheral line the driver refuses is told as a line's failure, not as the
// failed stop that shares its status code.
TEST_F(AdcctlOnADriver, AFailedLineIsToldAsALineNotAsAStop)
{
    ASSERT_TRUE(driver->World("refuse-code " + std::to_string(AdcControl::WriteLED)));
    const RunResult io = Run({"io"});
    EXPECT_EQ(adctools::kExitCardError, io.status);
    EXPECT_THAT(io.err, HasSubstr("WriteLED failed: 105 (reading or writing a line failed"));
    EXPECT_THAT(io.err, Not(HasSubstr("stopping")));
}

// Interrupted while the card acquires, adcctl stops the card before it goes, and
// says so in its exit status.
TEST_F(AdcctlOnADriver, AnInterruptStopsTheCardBeforeLeaving)
{
    const adctesting::ScratchFolder folder("adcctl-interrupted");
    ASSERT_TRUE(folder.Made()) << folder.Error();
    const std::string csv = (folder / "points.csv").string();
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        ASSERT_TRUE(driver->World("hold\nclear-log"));
        ChildProgram acquiring(
            {ADC_ADCCTL_PATH, "acquire", "--device-root", driver->Root(), "--timeout", "120", "--csv", csv});
        ASSERT_TRUE(WaitUntilRunning()) << acquiring.Err();
        acquiring.Signal(signal);
        EXPECT_EQ(adctools::kExitInterrupted + signal, acquiring.Wait());
        EXPECT_THAT(acquiring.Err(), HasSubstr("interrupted: the acquisition was stopped"));
        EXPECT_EQ(0, driver->Status("running"));
        EXPECT_EQ("stop", driver->Log().back());
        EXPECT_EQ(0, driver->Status("open"));
        EXPECT_FALSE(fs::exists(csv)) << "no file is left of a run that did not end";
    }
    // A signal that ends the program outright, and one it does not act on, leave
    // no file either: nothing is created before the data are in.
    for (const int signal : {SIGUSR1, SIGPIPE}) {
        SCOPED_TRACE(signal);
        // The card a killed program left running is not the one waited for.
        ASSERT_TRUE(driver->World("reset\nhold"));
        ChildProgram acquiring(
            {ADC_ADCCTL_PATH, "acquire", "--device-root", driver->Root(), "--timeout", "120", "--csv", csv});
        ASSERT_TRUE(WaitUntilRunning()) << acquiring.Err();
        acquiring.Signal(signal);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(fs::exists(csv));
        acquiring.Signal(SIGKILL);
        acquiring.Wait();
        EXPECT_EQ(std::vector<fs::path>{}, std::vector<fs::path>(fs::directory_iterator(folder.Path()), {}));
    }
}

// A request the driver never answers: the run still ends at --timeout, after
// asking the card to stop, with the timeout's status.
TEST_F(AdcctlOnADriver, TheTimeoutHoldsWhenARequestNeverReturns)
{
    ASSERT_TRUE(driver->World("hold"));
    ChildProgram acquiring({ADC_ADCCTL_PATH, "acquire", "--device-root", driver->Root(), "--timeout", "1"});
    ASSERT_TRUE(WaitUntilRunning()) << acquiring.Err();
    ASSERT_TRUE(driver->World("stall"));
    const auto start = std::chrono::steady_clock::now();
    // The main thread ends within the timeout and its grace; a request held in
    // the kernel may keep the process until the driver lets it go.
    bool said = false;
    for (int i = 0; i < 1500 && !said; ++i) {
        said = acquiring.Err().find("adcctl: timeout") != std::string::npos;
        if (!said) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(said) << acquiring.Err();
    // Generous: valgrind runs adcctl too.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(12));
    if (!acquiring.EndsWithin(2)) driver.reset();
    EXPECT_EQ(adctools::kExitTimeout, acquiring.Wait()) << acquiring.Err();
}

// A stop signal ends the program while a request hangs, whatever the command.
TEST_F(AdcctlOnADriver, AStopSignalEndsItWhileARequestNeverReturns)
{
    // A driver that holds the request even through the signal, as one hung in the
    // kernel does.
    DriverProcess::Options hung;
    hung.arguments = {"--ignore-interrupts"};
    driver = std::make_unique<DriverProcess>(hung);
    ASSERT_TRUE(driver->Running()) << driver->Why();
    ASSERT_TRUE(driver->World("stall"));
    ChildProgram temp({ADC_ADCCTL_PATH, "temp", "--device-root", driver->Root()});
    // Signalled once its request is the one held.
    for (int i = 0; i < 3000 && driver->Status("held") < 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(1, driver->Status("held")) << temp.Err();
    temp.Signal(SIGTERM);
    bool said = false;
    for (int i = 0; i < 1500 && !said; ++i) {
        said = temp.Err().find("adcctl: interrupted by SIGTERM: a request to the card did not return") !=
               std::string::npos;
        if (!said) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(said) << temp.Err();
    if (!temp.EndsWithin(2)) driver.reset();
    EXPECT_EQ(adctools::kExitInterrupted + SIGTERM, temp.Wait()) << temp.Err();
    EXPECT_EQ("", temp.Out());
}

TEST_F(AdcctlOnADriver, ListShowsTheCardsFound)
{
    const RunResult r = Run({"list"});
    EXPECT_EQ(adctools::kExitOk, r.status) << r.err;
    EXPECT_EQ("0  " + driver->DevicePath() + "  wdm card, driver in user space, such as adc-card-driverd\n",
              r.out);
    const RunResult json = Run({"list", "--json"});
    EXPECT_EQ(adctools::kExitOk, json.status) << json.err;
    EXPECT_EQ("{\"cards\":[{\"index\":0,\"device\":\"" + driver->DevicePath() +
                  "\",\"card\":\"wdm\",\"served_by\":\"driver in user space, such as adc-card-driverd\"}]}\n",
              json.out);
}

// Both simulated cards start alike: what a person sees does not depend on which
// of the two answered.
TEST_F(AdcctlOnADriver, TheDriverAndTheInProcessCardStartAlike)
{
    for (const std::vector<const char*>& command :
         {std::vector<const char*>{"temp"}, {"io"}, {"acquire", "--length", "300"}}) {
        SCOPED_TRACE(command.front());
        std::vector<const char*> argv = {"adcctl"};
        argv.insert(argv.end(), command.begin(), command.end());
        std::ostringstream simOut, simErr;
        ASSERT_EQ(0, adctools::RunAdcctl(int(argv.size()), argv.data(), simOut, simErr)) << simErr.str();
        argv.push_back("--device-root");
        argv.push_back(driver->Root().c_str());
        std::ostringstream out, err;
        ASSERT_EQ(0, adctools::RunAdcctl(int(argv.size()), argv.data(), out, err)) << err.str();
        std::string sim = simOut.str();
        if (const auto at = sim.find("simulated "); at != std::string::npos) sim.erase(at, 10);
        EXPECT_EQ(sim, out.str());
        if (command.front() == std::string("acquire")) {
            EXPECT_THAT(simErr.str(), HasSubstr("(3 polls)"));
            EXPECT_THAT(err.str(), HasSubstr("(3 polls)"));
        }
    }
}

// Where nothing serves a card, the person learns where adcctl looked.
TEST(AdcctlOnTheSystem, WithoutADriverSaysWhereItLooked)
{
    const adctesting::ScratchFolder folder("adc-no-driver");
    ASSERT_TRUE(folder.Made()) << folder.Error();
    const std::string dir = folder.String();
    const std::string looked = dir + "/" ADC_INTERFACE_DIR;
    for (const char* command : {"temp", "list", "acquire"}) {
        SCOPED_TRACE(command);
        const RunResult r = adctoolstest::Adcctl({command, "--device-root", dir});
        // No card is the answer to list, not a failure.
        const bool list = command == std::string("list");
        EXPECT_EQ(list ? adctools::kExitOk : adctools::kExitCardError, r.status);
        if (list) {
            EXPECT_EQ("no card found\n", r.out);
        }
        EXPECT_THAT(r.err, HasSubstr("no card found in " + looked + ": no driver serves a card there"));
        EXPECT_THAT(r.err, HasSubstr("ADC_DEVICE_ROOT"));
    }
    const RunResult json = adctoolstest::Adcctl({"list", "--json", "--device-root", dir});
    EXPECT_EQ(adctools::kExitOk, json.status);
    EXPECT_EQ("{\"cards\":[]}\n", json.out);
}

// What a user without root does: start the driver in a folder of their own and
// name that folder to the program. Run as root, the test makes a throwaway user
// for it, visible only inside a mount namespace of the test's own, where also a
// FUSE device that user may open stands in for the machine's (which may be
// root's alone): nothing of the machine changes.
class UnprivilegedDriver : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::access("/dev/fuse", F_OK) != 0) GTEST_SKIP() << "no /dev/fuse on this machine";
        ASSERT_TRUE(folder_.Made()) << folder_.Error();
        home_ = folder_.String();
        ASSERT_EQ(0, ::chmod(home_.c_str(), 0755));
        if (::geteuid() != 0) {
            user_ = ::geteuid();
            return;
        }
        for (uid_t uid = 61000; uid < 62000 && user_ == 0; ++uid)
            if (!::getpwuid(uid)) user_ = uid;
        ASSERT_NE(0u, user_) << "no free user id";
        ASSERT_EQ(0, ::chown(home_.c_str(), user_, user_));
    }

    // Runs `body` as the user, in a child process: as root, inside the private
    // namespace. Returns the body's result, or 90 and up when the set-up failed
    // (90 to 93: the namespace and what stands in it could not be had).
    // When the body calls WhileServing(), root (in the namespace too) runs
    // `rootCheck` meanwhile, and its result is WhileServing's; without root, no
    // other user is at hand and WhileServing answers 0.
    int AsTheUser(int (*body)(const std::string& home), int (*rootCheck)(const std::string& home) = nullptr)
    {
        const pid_t child = ::fork();
        if (child < 0) return 99;
        if (child == 0) {
            if (::geteuid() == 0) {
                if (::unshare(CLONE_NEWNS) != 0) ::_exit(90);
                if (::mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(91);
                struct stat fuse;
                const std::string node = home_ + "/fuse", passwd = home_ + "/passwd";
                if (::stat("/dev/fuse", &fuse) != 0 ||
                    ::mknod(node.c_str(), S_IFCHR | 0666, fuse.st_rdev) != 0 ||
                    ::chmod(node.c_str(), 0666) != 0 ||
                    ::mount(node.c_str(), "/dev/fuse", "none", MS_BIND, nullptr) != 0)
                    ::_exit(92);
                // fusermount3 wants the user's name.
                {
                    std::ifstream in("/etc/passwd");
                    std::ofstream out(passwd);
                    out << in.rdbuf() << "adc-test:x:" << user_ << ':' << user_
                        << "::/nonexistent:/usr/sbin/nologin\n";
                }
                if (::mount(passwd.c_str(), "/etc/passwd", "none", MS_BIND, nullptr) != 0) ::_exit(93);
                int toRoot[2], fromRoot[2];
                if (::pipe(toRoot) != 0 || ::pipe(fromRoot) != 0) ::_exit(95);
                const pid_t user = ::fork();
                if (user < 0) ::_exit(96);
                if (user > 0) {
                    // Root's side: answer the body's checkpoint, then wait for it.
                    ::close(toRoot[1]);
                    ::close(fromRoot[0]);
                    char byte;
                    if (::read(toRoot[0], &byte, 1) == 1) {
                        const char result = static_cast<char>(rootCheck ? rootCheck(home_) : 0);
                        if (::write(fromRoot[1], &result, 1) != 1) ::_exit(97);
                    }
                    int status = 0;
                    while (::waitpid(user, &status, 0) < 0 && errno == EINTR) {}
                    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 98);
                }
                ::close(toRoot[0]);
                ::close(fromRoot[1]);
                toRoot_ = toRoot[1];
                fromRoot_ = fromRoot[0];
                if (::setgroups(0, nullptr) != 0 || ::setresgid(user_, user_, user_) != 0 ||
                    ::setresuid(user_, user_, user_) != 0)
                    ::_exit(94);
            }
            ::_exit(body(home_));
        }
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
        return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
    }

    static int WhileServing()
    {
        char byte = 'S';
        if (toRoot_ < 0) return 0;
        if (::write(toRoot_, &byte, 1) != 1 || ::read(fromRoot_, &byte, 1) != 1) return 99;
        return byte;
    }

    adctesting::ScratchFolder folder_{"adc-unprivileged"};
    std::string home_;
    uid_t user_ = 0;
    static inline int toRoot_ = -1, fromRoot_ = -1;
};

TEST_F(UnprivilegedDriver, IsFoundThroughTheVariableAndServesItsUserAlone)
{
    const int result = AsTheUser(
        [](const std::string& home) {
            if (::geteuid() == 0) return 6;
            // The driver's records of the folders it makes go with the test's folder.
            ::setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
            DriverProcess::Options o;
            o.root = home + "/adc";
            o.commands = {"temperature 31.5"};
            DriverProcess driver(o);
            if (driver.Unavailable()) return 80;
            if (!driver.Running()) {
                std::fprintf(stderr, "%s\n", driver.Why().c_str());
                return 1;
            }
            ChildProgram temp({ADC_ADCCTL_PATH, "temp", "--system"}, {{Variable(o.root)}});
            if (temp.Wait() != 0) {
                std::fprintf(stderr, "adcctl: %d\n%s", temp.Wait(), temp.Err().c_str());
                return 2;
            }
            if (temp.Out().find("temperature (pt100): 31.5") == std::string::npos) return 3;
            if (const int other = WhileServing(); other != 0) return other;
            const int stopped = driver.Stop();
            if (!WIFEXITED(stopped) || WEXITSTATUS(stopped) != 0) return 4;
            // The driver made the folder, so it took it away again.
            return fs::exists(o.root) ? 5 : 0;
        },
        // Another user (root here) is not let in without --allow-other, and is told so.
        [](const std::string& home) {
            const std::string root = home + "/adc";
            ChildProgram temp({ADC_ADCCTL_PATH, "temp", "--system"}, {{Variable(root)}});
            if (temp.Wait() != adctools::kExitCardError) return 20;
            const std::string says = "this user may not reach the card at " + root + "/" ADC_INTERFACE_DIR;
            if (temp.Err().find(says) == std::string::npos) {
                std::fprintf(stderr, "%s", temp.Err().c_str());
                return 21;
            }
            return temp.Err().find("--allow-other") == std::string::npos ? 22 : 0;
        });
    if (result == 80) GTEST_SKIP() << "FUSE cannot be used by this user here";
    if (result >= 90 && result <= 93)
        GTEST_SKIP() << "no mount namespace of the test's own here (" << result << ")";
    EXPECT_EQ(0, result);
}

}  // namespace
