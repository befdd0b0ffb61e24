#include "ServedFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "AdcDriverContract.h"
#include "LeftFolders.h"
#include "MountTable.h"

namespace adccard {

namespace {

constexpr int kClaimWaitSeconds = 10;
constexpr int kStopWaitSeconds = 3;

std::string ParentOf(const std::string& path)
{
    const std::string::size_type slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The type of what is mounted at `path` (the last mount there), or empty. Read
// from the mount table, never from the folder itself: a mount whose driver has
// stopped answering would keep the one who looks waiting in the kernel.
std::string MountedType(const std::string& path)
{
    char parent[PATH_MAX];
    if (!::realpath(ParentOf(path).c_str(), parent)) return {};
    const std::string name = path.substr(path.find_last_of('/') + 1);
    const std::string point = std::string(parent) == "/" ? "/" + name : std::string(parent) + "/" + name;
    return MountedTypeAt(point);
}

// The process that serves a driver's mount, as it names itself; 0 when it does
// not, -1 when nothing answers there any more.
long long DriverAt(const std::string& root)
{
    char text[24];
    const ssize_t n = ::getxattr(root.c_str(), ADC_DRIVER_ATTRIBUTE, text, sizeof text - 1);
    if (n < 0) return errno == ENOTCONN ? -1 : 0;
    text[n] = '\0';
    char* end = nullptr;
    const long long pid = std::strtoll(text, &end, 10);
    return end != text && *end == '\0' && pid > 0 ? pid : 0;
}

// A folder that cannot be read is left to the mount to refuse or not.
bool HoldsFiles(const std::string& folder)
{
    DIR* d = ::opendir(folder.c_str());
    if (!d) return false;
    bool files = false;
    while (const dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) files = true;
    ::closedir(d);
    return files;
}

}  // namespace

ServedFolder::ServedFolder(const std::string& root) : root_(root), parent_(ParentOf(root)) {}

ServedFolder::~ServedFolder()
{
    if (lock_ >= 0) ::close(lock_);
}

bool ServedFolder::Acquire(int seconds)
{
    if (lock_ < 0) lock_ = ::open(parent_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A parent that cannot be read cannot be locked; the folder is then taken as
    // it was before there was a lock.
    if (lock_ < 0) return true;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK && errno != EINTR) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    locked_ = true;
    return true;
}

void ServedFolder::Unlock()
{
    if (locked_) ::flock(lock_, LOCK_UN);
    locked_ = false;
}

void ServedFolder::Lock()
{
    if (!locked_) Acquire(kStopWaitSeconds);
}

bool ServedFolder::Claim(bool allowFiles, std::string& error)
{
    if (!Acquire(kClaimWaitSeconds)) {
        error = "another driver is starting or stopping in " + parent_ + " and does not finish; try again";
        return false;
    }
    const std::string type = MountedType(root_);
    if (type.rfind("fuse", 0) == 0) {
        // Asked without the lock: what answers may be a driver that is stopping,
        // and needs the lock to do so.
        Unlock();
        const long long pid = type == "fuse.adc-card" ? DriverAt(root_) : 0;
        if (pid < 0)
            error =
                root_ + " is the mount of a driver that is gone; remove it with: fusermount3 -uz " + root_;
        else if (pid > 0)
            error = root_ + " is already served by adc-card-driverd (process " + std::to_string(pid) + ")";
        else
            error = root_ + " is already served by a FUSE filesystem";
        return false;
    }
    struct stat st;
    if (::stat(root_.c_str(), &st) != 0) {
        if (errno == ENOTCONN) {
            error =
                root_ + " is the mount of a driver that is gone; remove it with: fusermount3 -uz " + root_;
        } else if (errno != ENOENT || ::mkdir(root_.c_str(), 0755) != 0) {
            error = "cannot create " + root_ + ": " + std::strerror(errno);
        } else {
            made_ = true;
            RememberMadeFolder(root_);
            return true;
        }
        Unlock();
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        error = root_ + " is not a directory";
        Unlock();
        return false;
    }
    made_ = TakeOverLeftFolder(root_);
    if (!made_ && !allowFiles && HoldsFiles(root_)) {
        error = root_ +
                " is not empty: serving the card there would hide its files; name an empty or new "
                "folder, or give --allow-nonempty";
        Unlock();
        return false;
    }
    return true;
}

void ServedFolder::Leave()
{
    Lock();
    if (made_) {
        ::rmdir(root_.c_str());
        ForgetMadeFolder(root_);
        made_ = false;
    }
    Unlock();
}

}  // namespace adccard
