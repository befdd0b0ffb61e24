#include "FolderLock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "LeftFolders.h"

namespace adccard {

namespace {

constexpr off_t kClaimByte = 0;
constexpr off_t kServiceByte = 1;
constexpr const char* kPrefix = ".folder-";

bool SetLock(int fd, short type, off_t at)
{
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &fl) == 0;
}

// Held through another open of the file, by this process or another.
bool Held(int fd, off_t at)
{
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
    return ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
}

// The open file is the one at `path` still: a driver leaving unlinks its lock
// file, and whoever locked the unlinked one locks nothing another sees.
bool StillThere(int fd, const std::string& path)
{
    struct stat open, there;
    return ::fstat(fd, &open) == 0 && ::lstat(path.c_str(), &there) == 0 && open.st_dev == there.st_dev &&
           open.st_ino == there.st_ino;
}

std::string Contents(int fd)
{
    std::string text;
    char buf[512];
    off_t at = 0;
    ssize_t n;
    while ((n = ::pread(fd, buf, sizeof buf, at)) > 0 && text.size() < 8192) {
        text.append(buf, static_cast<std::size_t>(n));
        at += n;
    }
    return text;
}

}  // namespace

std::string FolderLock::NameOf(const std::string& folder)
{
    // FNV-1a: the name only has to tell folders apart, not keep them secret.
    std::uint64_t h = 0xcbf29ce484222325u;
    for (const unsigned char c : folder) {
        h ^= c;
        h *= 0x100000001b3u;
    }
    char name[32];
    std::snprintf(name, sizeof name, "%s%016llx", kPrefix, static_cast<unsigned long long>(h));
    return name;
}

FolderLock::FolderLock(std::string folder) : folder_(std::move(folder)) {}

FolderLock::~FolderLock()
{
    if (fd_ >= 0) ::close(fd_);
}

FolderLock::Outcome FolderLock::Claim(int seconds)
{
    if (claimed_) return Outcome::Locked;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    auto pause = [&] {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return true;
    };
    for (;;) {
        if (fd_ < 0) {
            records_ = RecordsFolder(true);
            if (records_.empty()) return Outcome::Unlocked;
            path_ = records_ + "/" + NameOf(folder_);
            fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd_ < 0) {
                // A driver leaving removed the emptied folder of records just now.
                if (errno == ENOENT && pause()) continue;
                return Outcome::Unlocked;
            }
        }
        if (SetLock(fd_, F_WRLCK, kClaimByte)) {
            if (StillThere(fd_, path_)) {
                claimed_ = true;
                return Outcome::Locked;
            }
            ::close(fd_);
            fd_ = -1;
            continue;
        }
        // A file system without such locks: the folder is taken as it was before
        // there were locks.
        if (errno != EAGAIN && errno != EACCES && errno != EINTR) return Outcome::Unlocked;
        if (!pause()) return Outcome::Busy;
    }
}

void FolderLock::Release()
{
    if (claimed_) SetLock(fd_, F_UNLCK, kClaimByte);
    claimed_ = false;
}

long long FolderLock::Server() const
{
    if (fd_ < 0 || !Held(fd_, kServiceByte)) return 0;
    const std::string text = Contents(fd_);
    char* end = nullptr;
    const long long pid = std::strtoll(text.c_str(), &end, 10);
    return end != text.c_str() && *end == '\n' && pid > 0 ? pid : -1;
}

void FolderLock::Serve()
{
    if (!claimed_) return;
    SetLock(fd_, F_WRLCK, kServiceByte);
    // Who serves is told only to the next driver at the folder: a file that could
    // not be written makes that one say less, nothing worse.
    const std::string text = std::to_string(::getpid()) + "\n" + folder_ + "\n";
    if (::ftruncate(fd_, 0) == 0) (void)!::pwrite(fd_, text.data(), text.size(), 0);
}

void FolderLock::Leave()
{
    if (fd_ < 0) return;
    // Without the claim another driver may be looking at the file, and another
    // may serve the folder: the file then stays, for that one or a later start.
    if (claimed_ && !Held(fd_, kServiceByte) && StillThere(fd_, path_)) ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
    claimed_ = false;
    RemoveRecordsFolderIfEmpty(records_);
}

bool FolderLock::InUse(const std::string& records, const std::string& folder)
{
    const int fd = ::open((records + "/" + NameOf(folder)).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    const bool used = Held(fd, kClaimByte) || Held(fd, kServiceByte);
    ::close(fd);
    return used;
}

void FolderLock::DropStale(const std::string& records)
{
    DIR* d = ::opendir(records.c_str());
    if (!d) return;
    const std::size_t prefix = std::strlen(kPrefix);
    while (const dirent* e = ::readdir(d)) {
        if (std::strncmp(e->d_name, kPrefix, prefix) != 0) continue;
        const std::string path = records + "/" + e->d_name;
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) continue;
        // Taken only while no driver is at the folder; the claim keeps another
        // from starting there until the file has gone.
        if (SetLock(fd, F_WRLCK, kClaimByte) && !Held(fd, kServiceByte) && StillThere(fd, path))
            ::unlink(path.c_str());
        ::close(fd);
    }
    ::closedir(d);
}

}  // namespace adccard
