/*
 * Starts the card driver as a child process, waits on a pipe for its word that it is serving, and
 * later ends it and sees that its mount goes. A start ends with pid_ set, or with a reason in
 * why_, where unavailable_ marks a machine without usable FUSE. World talks to the running driver
 * through the control file under root_, and Status, Log and WaitUntilHeld are built on it. Stop
 * clears pid_ but keeps root_, which it still needs for the checks on the mount.
 */
#include "DriverProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "AdcDriverContract.h"
#include "MountTable.h"

namespace adccard {

namespace {

// The driver is told this number with --ready-fd, and the child puts the pipe's write end there
// before exec.
constexpr int kReadyFd = 3;
constexpr int kMountFailed = 3;  // the driver's exit status when FUSE cannot mount
// Generous: on a loaded machine the kernel can take many seconds to let the
// unmount helper of a killed driver end its own mount namespace.
constexpr auto kReadyTimeout = std::chrono::seconds(30);
constexpr auto kStopTimeout = std::chrono::seconds(30);
constexpr auto kUnmountTimeout = std::chrono::seconds(60);

bool IsMountPoint(const std::string& path) { return !MountedTypeAt(path).empty(); }

// Returns the raw waitpid status, or -1 when fork fails; a program that cannot be executed shows
// as exit status 127. argv must end with a null pointer.
int RunAndWait(const char* const argv[])
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execvp(argv[0], const_cast<char* const*>(argv));
        ::_exit(127);
    }
    if (pid < 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return status;
}

// Tests the condition before the clock, so done runs at least once even with a zero limit. It is
// not called again after it has returned true, which the waitpid in Stop relies on.
template <typename Pred>
bool WaitFor(Pred done, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace

DriverProcess::DriverProcess() { Start(Options{}); }
DriverProcess::DriverProcess(const Options& options) { Start(options); }
// Stop returns at once when pid_ is not set, so a failed start or an earlier Stop costs no wait
// here.
DriverProcess::~DriverProcess() { Stop(); }

std::string DriverProcess::DevicePath() const { return root_ + "/" ADC_INTERFACE_DIR "/0"; }

std::string DriverProcess::ControlPath() const { return root_ + "/control"; }

bool DriverProcess::Mounted() const { return IsMountPoint(root_); }

void DriverProcess::Start(const Options& options)
{
    if (::access("/dev/fuse", R_OK | W_OK) != 0) {
        unavailable_ = true;
        why_ = "FUSE cannot be used here: /dev/fuse is missing or not accessible";
        return;
    }
    if (options.root.empty()) {
        // Made by hand, not as a scratch folder removed with all it holds: it is
        // the mount point, removed (rmdir) only once the mount has gone, so that
        // nothing ever reaches through a live mount into the card's files.
        const std::string base = ADC_DRIVER_MOUNT_BASE;
        ::mkdir(base.c_str(), 0755);
        // mkdtemp writes the chosen name over the X's in place, so it needs a string it may
        // change.
        std::string templ = base + "/drv-XXXXXX";
        if (!::mkdtemp(templ.data())) {
            why_ = "cannot make a mount directory under " + base + ": " + std::strerror(errno);
            return;
        }
        root_ = templ;
        ownRoot_ = true;
    } else {
        root_ = options.root;
    }

    std::vector<std::string> args = {ADC_DRIVER_PATH,
                                     "--root",
                                     root_,
                                     "--ready-fd",
                                     std::to_string(kReadyFd),
                                     "--seed",
                                     std::to_string(options.seed)};
    for (const auto& c : options.commands) {
        args.push_back("--command");
        args.push_back(c);
    }
    args.insert(args.end(), options.arguments.begin(), options.arguments.end());
    // The pointers borrow the strings in args, which must stay unchanged until exec. Both are
    // built before the fork because the child may not allocate memory.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int ready[2];
    // Close-on-exec keeps the original ends out of the driver, leaving it just the copy at
    // kReadyFd. When the driver dies that copy closes, and the poll below ends at once instead of
    // running into its limit.
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        why_ = std::string("pipe: ") + std::strerror(errno);
        if (ownRoot_) ::rmdir(root_.c_str());
        return;
    }
    const pid_t parent = ::getpid();
    const bool ignoreInterrupts = options.ignoreInterrupts;
    const char* const errorFile = options.errorFile.empty() ? nullptr : options.errorFile.c_str();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the parent died before prctl took effect, no death signal would come; a changed
        // parent pid reveals that case.
        if (::getppid() != parent) ::_exit(127);
        ::signal(SIGINT, ignoreInterrupts ? SIG_IGN : SIG_DFL);
        // dup2 onto the same number does nothing and would leave close-on-exec set, so the flag is
        // cleared directly. A real copy starts without the flag.
        if (ready[1] == kReadyFd)
            ::fcntl(kReadyFd, F_SETFD, 0);
        else
            ::dup2(ready[1], kReadyFd);
        const int devnull = ::open("/dev/null", O_WRONLY);
        if (devnull >= 0) ::dup2(devnull, STDOUT_FILENO);
        if (errorFile) {
            const int err = ::open(errorFile, O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (err >= 0) ::dup2(err, STDERR_FILENO);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(ready[1]);
    if (pid < 0) {
        ::close(ready[0]);
        why_ = std::string("fork: ") + std::strerror(errno);
        if (ownRoot_) ::rmdir(root_.c_str());
        return;
    }

    char buf[16] = {};
    pollfd p{ready[0], POLLIN, 0};
    int r;
    do {
        r = ::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kReadyTimeout).count()));
    } while (r < 0 && errno == EINTR);
    // One byte is kept back so that buf stays zero-terminated. A driver that exits early gives end
    // of file, so n is 0 and the failure path below runs.
    const ssize_t n = r > 0 ? ::read(ready[0], buf, sizeof buf - 1) : -1;
    ::close(ready[0]);
    if (n > 0 && std::strncmp(buf, "ready", 5) == 0) {
        pid_ = pid;
        return;
    }

    int status = 0;
    // The driver is still running after a timeout; without the kill the waitpid below could block
    // for ever.
    if (r == 0) {
        ::kill(pid, SIGKILL);
        why_ = "the driver did not get ready in time";
    }
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (r != 0) {
        // This exit status becomes Unavailable, so a test can skip; other early ends are plain
        // failures.
        if (WIFEXITED(status) && WEXITSTATUS(status) == kMountFailed) {
            unavailable_ = true;
            why_ = "FUSE cannot be mounted here (the driver could not mount " + root_ + ")";
        } else {
            why_ = "the driver ended before it was ready (status " + std::to_string(status) + ")";
        }
    }
    if (ownRoot_) ::rmdir(root_.c_str());
}

int DriverProcess::Stop(int signal)
{
    if (pid_ <= 0) return -1;
    ::kill(pid_, signal);
    int status = 0;
    const pid_t pid = pid_;
    // With WNOHANG waitpid gives 0 while the child runs and its pid once it is reaped, which also
    // fills status.
    const bool ended = WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; },
                               std::chrono::duration_cast<std::chrono::milliseconds>(kStopTimeout));
    if (!ended) {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    }
    pid_ = -1;
    // Must be taken before the wait below, which gives the mount time to disappear.
    mountedWhenItEnded_ = Mounted();
    // After a kill the mount goes when the unmount helper sees the driver gone.
    leftAMount_ = !WaitFor([&] { return !Mounted(); },
                           std::chrono::duration_cast<std::chrono::milliseconds>(kUnmountTimeout));
    // umount2 needs privileges, so an ordinary user gets the same lazy unmount through the FUSE
    // helper.
    if (leftAMount_ && ::umount2(root_.c_str(), MNT_DETACH) != 0) {
        const char* const argv[] = {"fusermount3", "-uz", root_.c_str(), nullptr};
        RunAndWait(argv);
    }
    if (ownRoot_) ::rmdir(root_.c_str());
    return status;
}

// Commands and reply share one descriptor. The reply is read even after a failed write, so answer
// can hold text although the result is false.
bool DriverProcess::World(const std::string& commands, std::string* answer) const
{
    if (answer) answer->clear();
    const int fd = ::open(ControlPath().c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    const ssize_t w = ::write(fd, commands.data(), commands.size());
    std::string reply;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) reply.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    if (answer) *answer = reply;
    return w == static_cast<ssize_t>(commands.size());
}

// Reads the report as pairs of name and value. Base 0 accepts hexadecimal too: "pwrmon 0x03" gives
// 3. A last word without a value ends the loop.
long long DriverProcess::Status(const std::string& name) const
{
    std::string answer;
    if (!World("status", &answer)) return -1;
    std::istringstream in(answer);
    std::string key, value;
    while (in >> key >> value)
        if (key == name) return std::strtoll(value.c_str(), nullptr, 0);
    return -1;
}

std::vector<std::string> DriverProcess::Log() const
{
    std::string answer;
    std::vector<std::string> lines;
    if (!World("log", &answer)) return lines;
    std::istringstream in(answer);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    // The closing "ok" belongs to the reply, not to the log; an empty log therefore gives an empty
    // list.
    if (!lines.empty() && lines.back() == "ok") lines.pop_back();
    return lines;
}

bool DriverProcess::WaitUntilHeld(unsigned count) const
{
    // An unreachable driver gives -1, which is below every count, so polling goes on until the
    // limit.
    return WaitFor([&] { return Status("held") >= static_cast<long long>(count); },
                   std::chrono::duration_cast<std::chrono::milliseconds>(kStopTimeout));
}

}  // namespace adccard
