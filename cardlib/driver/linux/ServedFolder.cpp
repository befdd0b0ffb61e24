/*
 * Claims, under the folder's lock, the directory a driver is about to mount on, and gives it back
 * when the driver stops. Claim asks the mount table before it touches the folder, then makes the
 * folder, takes it over or accepts it as it stands. The caller then mounts and calls Unlock; to
 * stop, it calls Lock, unmounts and calls Leave. made_ carries from Claim to Leave whether the
 * folder is to be removed.
 */
#include "ServedFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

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

// The root as the mount table writes it. Only the parent is resolved: the root
// itself may be a mount whose driver does not answer.
std::string PointOf(const std::string& root)
{
    // For a bare name find_last_of gives npos, and npos + 1 wraps to 0, so "card" is kept whole.
    const std::string name = root.substr(root.find_last_of('/') + 1);
    char parent[PATH_MAX];
    // With /mnt a link to /media, the root /mnt/card gives /media/card, which is what the table
    // lists.
    if (::realpath(ParentOf(root).c_str(), parent))
        return std::string(parent) == "/" ? "/" + name : parent + ("/" + name);
    if (!root.empty() && root[0] == '/') return root;
    char cwd[PATH_MAX];
    return ::getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + root : root;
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

std::string Gone(const std::string& root)
{
    return root + " is the mount of a driver that is gone; remove it with: fusermount3 -uz " + root;
}

}  // namespace

ServedFolder::ServedFolder(const std::string& root) : root_(root), point_(PointOf(root)), lock_(point_) {}

void ServedFolder::Unlock() { lock_.Release(); }

void ServedFolder::Lock() { lock_.Claim(kStopWaitSeconds); }

bool ServedFolder::Claim(bool allowFiles, std::string& error)
{
    const FolderLock::Outcome locked = lock_.Claim(kClaimWaitSeconds);
    if (locked == FolderLock::Outcome::Busy) {
        error = "another driver is starting or stopping at " + root_ + " and does not finish; try again";
        return false;
    }
    auto refuse = [&](std::string why) {
        error = std::move(why);
        lock_.Leave();
        return false;
    };
    const std::string type = MountedTypeAt(point_);
    if (type.rfind("fuse", 0) == 0) {
        if (type != "fuse.adc-card") return refuse(root_ + " is already served by a FUSE filesystem");
        // Above zero is a process to name, below zero a server without a number to show; zero goes
        // on to the messages below.
        const long long pid = lock_.Server();
        if (pid > 0)
            return refuse(root_ + " is already served by adc-card-driverd (process " + std::to_string(pid) +
                          ")");
        if (pid < 0) return refuse(root_ + " is already served by adc-card-driverd");
        // No driver of this user holds it: one that is gone, or another user's.
        if (locked == FolderLock::Outcome::Locked)
            return refuse(Gone(root_) + " (unless another user's driver serves it)");
        // Without the lock, finding no server proves nothing, so the message names both causes.
        return refuse(root_ +
                      " is already served by adc-card-driverd, or is the mount of one that is gone "
                      "(remove that with: fusermount3 -uz " +
                      root_ + ")");
    }
    struct stat st;
    if (::stat(root_.c_str(), &st) != 0) {
        if (errno == ENOTCONN) return refuse(Gone(root_));
        // After any stat failure but ENOENT, mkdir is not tried and errno still holds the reason.
        // Only the last part of the path is made, so a missing parent is an error.
        if (errno != ENOENT || ::mkdir(root_.c_str(), 0755) != 0)
            return refuse("cannot create " + root_ + ": " + std::strerror(errno));
        made_ = true;
        RememberMadeFolder(point_);
        lock_.Serve();
        return true;
    }
    if (!S_ISDIR(st.st_mode)) return refuse(root_ + " is not a directory");
    // A folder not taken over leaves made_ false, and Leave will then not remove it.
    made_ = TakeOverLeftFolder(point_);
    if (!made_ && !allowFiles && HoldsFiles(root_))
        return refuse(root_ +
                      " is not empty: serving the card there would hide its files; name an empty or new "
                      "folder, or give --allow-nonempty");
    lock_.Serve();
    return true;
}

void ServedFolder::Leave()
{
    Lock();
    // rmdir takes only an empty folder, so one that has gained files stays; its record is dropped
    // all the same.
    if (made_) {
        ::rmdir(root_.c_str());
        ForgetMadeFolder(point_);
        made_ = false;
    }
    lock_.Leave();
}

}  // namespace adccard
