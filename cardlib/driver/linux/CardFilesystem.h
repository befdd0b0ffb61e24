#pragma once
// Serves a DriverCore as files of a FUSE filesystem mounted at `root`:
//   <root>/<interface class>/0   the card's device file (while the card is present)
//   <root>/control               the world side: write commands, read the answers
// Requests are answered on one thread, in the order they arrive.

#include <string>

namespace adccard {

class DriverCore;

struct CardFilesystemOptions {
    std::string root;
    bool allowOther = false;  // let every user reach the card, not only the driver's
    int readyFd = -1;         // receives "ready\n" once the device file is there; must be open for writing
};

enum class ServeResult { Served, SetupFailed, MountFailed };

// Mounts, serves until SIGINT, SIGTERM or SIGHUP, then unmounts. Anything but
// Served leaves `error` saying what went wrong.
ServeResult ServeCard(DriverCore& core, const CardFilesystemOptions& options, std::string& error);

}  // namespace adccard
