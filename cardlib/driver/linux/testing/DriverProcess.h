#pragma once
// Runs adc-card-driverd as a child process for a test or a benchmark: never in the
// caller's own process, where a FUSE server and its client can wait on each other
// for ever. Each driver gets a fresh mount directory of its own; the child is told
// to stop when its parent dies, so a killed test leaves neither process nor mount.
//
//   adccard::DriverProcess driver;
//   if (driver.Unavailable()) GTEST_SKIP() << driver.Why();
//   ASSERT_TRUE(driver.Running()) << driver.Why();
//   LinuxDeviceAccess access(driver.Root().c_str());
//   driver.World("temperature 31.5");

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace adccard {

class DriverProcess {
public:
    struct Options {
        std::uint32_t seed = 1;
        // Empty: a fresh directory under the tests' mount base. Otherwise this root
        // is used as given (and the driver creates it when it is missing).
        std::string root;
        std::vector<std::string> commands;  // world-side commands before serving
        // Start the driver ignoring SIGINT, as a shell starts a background job.
        bool ignoreInterrupts = false;
        // The file the driver's error output goes to (empty: the caller's).
        std::string errorFile;
        std::vector<std::string> arguments;  // more of the driver's command line
    };

    DriverProcess();
    explicit DriverProcess(const Options& options);
    ~DriverProcess();
    DriverProcess(const DriverProcess&) = delete;
    DriverProcess& operator=(const DriverProcess&) = delete;

    // The driver serves its card.
    bool Running() const { return pid_ > 0; }
    // FUSE cannot be used on this machine: the caller should skip, saying Why().
    bool Unavailable() const { return unavailable_; }
    const std::string& Why() const { return why_; }

    const std::string& Root() const { return root_; }
    std::string DevicePath() const;
    std::string ControlPath() const;
    pid_t Pid() const { return pid_; }

    // Sends world-side commands; `answer` receives the driver's reply. False when
    // the driver refused a command or could not be reached.
    bool World(const std::string& commands, std::string* answer = nullptr) const;
    // One value of the driver's status report ("leds" -> 4660), or -1.
    long long Status(const std::string& name) const;
    // The requests the card saw, one description each.
    std::vector<std::string> Log() const;
    // Waits until the driver holds `count` requests in all (see the world side's
    // `stall`); false if that does not happen within a generous limit.
    bool WaitUntilHeld(unsigned count) const;

    // Stops the driver with `signal` and waits for it and its mount to go (a
    // driver that does not stop within half a minute is killed). Returns the exit
    // status as waitpid gives it, or -1 when nothing was running.
    int Stop(int signal = 15);
    // True while the root is still a mount point.
    bool Mounted() const;
    // The last Stop found the mount still there and had to remove it itself.
    bool LeftAMount() const { return leftAMount_; }
    // The last Stop found the mount still there when the driver had ended: a
    // driver that stops on a signal unmounts before it exits, and only one that
    // was killed leaves the mount to the unmount helper.
    bool MountedWhenItEnded() const { return mountedWhenItEnded_; }

private:
    void Start(const Options& options);

    pid_t pid_ = -1;
    bool unavailable_ = false;
    bool ownRoot_ = false;
    bool leftAMount_ = false;
    bool mountedWhenItEnded_ = false;
    std::string root_;
    std::string why_;
};

}  // namespace adccard
