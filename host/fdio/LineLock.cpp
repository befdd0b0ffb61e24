#include "LineLock.h"

#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace adchost::fdio {

bool TakeLine(int fd, int& error)
{
    int rc;
    while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {}
    if (rc != 0) {
        error = errno;
        return false;
    }
    // Marked only once the lock is ours: the mark of a line someone else holds is theirs.
    if (::ioctl(fd, TIOCEXCL) != 0) {
        error = errno;
        ::flock(fd, LOCK_UN);
        return false;
    }
    error = 0;
    return true;
}

void UnmarkLine(int fd) { ::ioctl(fd, TIOCNXCL); }

pid_t LineHolderPid(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return 0;
    char id[64];
    std::snprintf(id, sizeof id, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    // "1: FLOCK  ADVISORY  WRITE 3359 00:1e:3 0 EOF"; waiters show "->" and hold nothing.
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        std::istringstream words(line);
        std::string number, kind, mode, access, file;
        long pid = 0;
        if (!(words >> number >> kind) || kind == "->") continue;
        if (!(words >> mode >> access >> pid >> file) || file != id || pid <= 0) continue;
        return static_cast<pid_t>(pid);
    }
    return 0;
}

std::string LineHolder(const std::string& path)
{
    const pid_t pid = LineHolderPid(path);
    if (pid <= 0) return {};
    std::string name;
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::getline(comm, name);
    const std::string who = "pid " + std::to_string(pid);
    return name.empty() ? who : name + " (" + who + ")";
}

}  // namespace adchost::fdio
