#pragma once
// Serves a DriverCore as files of a FUSE filesystem mounted at `root`:
//   <root>/<interface class>/0   the card's device file (while the card is present)
//   <root>/control               the world side: write commands, read the answers
// Requests are answered on one thread, in the order they arrive. Every file names
// the driver's process in the extended attribute ADC_DRIVER_ATTRIBUTE.

#include <memory>
#include <string>

namespace adccard {

class DriverCore;

struct CardFilesystemOptions {
    std::string root;
    bool allowOther = false;  // let every user reach the card, not only the driver's
    int readyFd = -1;         // receives "ready\n" once the device file is there; must be open for writing
    // A held request fails with EINTR once its caller is interrupted; false holds
    // it all the same, as a driver hung in the kernel would.
    bool answerInterrupts = true;
};

enum class ServeResult { Served, SetupFailed, MountFailed };

// One mount of the card's files. The steps are apart so that the caller can keep
// other drivers from starting at the same folder while it mounts and unmounts.
class CardFilesystem {
public:
    // Both must outlive the filesystem.
    CardFilesystem(DriverCore& core, const CardFilesystemOptions& options);
    ~CardFilesystem();  // unmounts, if still mounted
    CardFilesystem(const CardFilesystem&) = delete;
    CardFilesystem& operator=(const CardFilesystem&) = delete;

    // Sets up and mounts at the root. Anything but Served leaves `error` saying
    // what went wrong, and nothing mounted.
    ServeResult Mount(std::string& error);
    // Serves until SIGINT, SIGTERM or SIGHUP. A request held unanswered (the world
    // side's `stall`) fails with EINTR when its caller is interrupted by a signal,
    // unless the options say otherwise.
    void Serve();
    // Answers what is still held with EIO, then unmounts.
    void Unmount();

private:
    struct Session;
    std::unique_ptr<Session> session_;
};

}  // namespace adccard
