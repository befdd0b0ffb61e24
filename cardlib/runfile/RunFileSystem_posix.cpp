/*
 * Wraps the POSIX calls behind run files: a lock marking a file as being written, names and copies
 * beside a target, identity checks and the move into place. HoldAsWritten and WrittenByARun are
 * two halves of one lock protocol. CreateBeside and NameBeside keep to the target's own folder,
 * because the rename and link in PutInPlace cannot cross file systems. Functions taking a
 * descriptor still work on a file that has lost its name, while those taking a path see whatever
 * the name leads to now.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "RunFileSystem.h"

namespace adccard::runfile {

std::string HostName()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}

std::string SystemText(int error) { return error == ENOSPC ? "the disk is full" : std::strerror(error); }

// An open file description's lock, which neither HDF5's own locks nor its
// closing of other descriptors of the file touch.
bool WrittenByARun(const std::string& path)
{
    // O_NONBLOCK keeps the open from waiting for a writer where the path is a FIFO.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct flock probe = {};
    // A write lock is probed for because it conflicts with the read lock HoldAsWritten takes; a
    // read-lock probe would find nothing. The zeroed start and length cover the whole file, and
    // the zeroed l_pid is required for this call.
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    const bool held = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

void HoldAsWritten(int fd)
{
    struct flock lock = {};
    // A read lock works on the read-only descriptor from OpenToHold, where a write lock would be
    // refused. It lasts until the last duplicate of the descriptor is closed.
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    ::fcntl(fd, F_OFD_SETLK, &lock);
}

// Where a superblock may start: 0, 512, 1024, 2048, ...
bool HasHdf5Signature(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    static const unsigned char kSignature[8] = {0x89, 'H', 'D', 'F', '\r', '\n', 0x1a, '\n'};
    bool found = false;
    // Stops below 1 GiB, so the last offset tried is 512 MiB; a file too short for 8 bytes at an
    // offset ends the search sooner.
    for (off_t at = 0; !found && at < (off_t(1) << 30); at = at == 0 ? 512 : at * 2) {
        unsigned char seen[8];
        if (::pread(fd, seen, sizeof seen, at) != ssize_t(sizeof seen)) break;
        found = std::memcmp(seen, kSignature, sizeof seen) == 0;
    }
    ::close(fd);
    return found;
}

int CreateBeside(const std::string& target, const char* mark, bool hidden, std::string& name)
{
    const std::filesystem::path p(target);
    const std::string extension = p.extension().string();
    // With mark "kept", /d/run.h5 gives /d/run.kept-XXXXXX.h5, or /d/.run.kept-XXXXXX.h5 when
    // hidden.
    name = (p.parent_path() / ((hidden ? "." : "") + p.stem().string())).string() + "." + mark + "-XXXXXX" +
           extension;
    // Replaces the six X's in name itself and is told the extension's length (3 for .h5) to find
    // them. The caller owns the descriptor, which is negative on failure.
    return ::mkostemps(name.data(), int(extension.size()), O_CLOEXEC);
}

std::string NameBeside(const std::string& target, const char* mark, bool hidden)
{
    // Builds the same pattern as CreateBeside but creates no file, so the name is not reserved.
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::mt19937 random{std::random_device{}()};
    std::string suffix(6, 'X');
    for (char& c : suffix) c = kLetters[random() % (sizeof kLetters - 1)];
    const std::filesystem::path p(target);
    return (p.parent_path() / ((hidden ? "." : "") + p.stem().string())).string() + "." + mark + "-" +
           suffix + p.extension().string();
}

namespace {

bool WriteAll(int to, const char* bytes, std::size_t n)
{
    // A write may take fewer bytes than offered, so the rest is offered again; a result of 0
    // counts as failure, which keeps the loop from spinning.
    for (std::size_t done = 0; done < n;) {
        const ssize_t w = ::write(to, bytes + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += std::size_t(w);
    }
    return true;
}

}  // namespace

std::string CopyBeside(int fd, const std::string& target, unsigned mode)
{
    std::string name;
    const int to = CreateBeside(target, "kept", false, name);
    if (to < 0) return "";
    ::fchmod(to, mode_t(mode));
    std::vector<char> buffer(1 << 20);
    bool ok = true;
    for (off_t at = 0; ok;) {
        // Reads at explicit offsets, so the position of the caller's descriptor does not move.
        const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = WriteAll(to, buffer.data(), std::size_t(n));
        at += n;
    }
    // Closing comes first in the condition so that it happens after a failed copy too; its result
    // counts because a write error may surface only there.
    ok = ::close(to) == 0 && ok;
    if (!ok) {
        ::unlink(name.c_str());
        return "";
    }
    return name;
}

bool WritableFileMode(const std::string& path, unsigned& mode)
{
    struct stat st;
    if (::access(path.c_str(), W_OK) != 0 || ::stat(path.c_str(), &st) != 0) return false;
    mode = unsigned(st.st_mode & 07777);
    return true;
}

bool ReadableAndWritable(const std::string& path) { return ::access(path.c_str(), R_OK | W_OK) == 0; }

unsigned NewFileMode()
{
    // The mask can be read only by setting it, so it is put back at once. A mask of 022 gives
    // 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return unsigned(0666 & ~mask);
}

bool IsEmptyFile(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && st.st_size == 0;
}

bool IsOtherThanRegular(const std::string& path)
{
    struct stat st;
    // Looks at the name itself: a symbolic link counts as other than regular even where it leads
    // to a regular file, and a missing name does not.
    return ::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

int OpenToHold(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }

// The duplicate shares the open file description, and with it a lock set by HoldAsWritten.
int DuplicateToHold(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

void CloseHeld(int fd)
{
    if (fd >= 0) ::close(fd);
}

void SetMode(int fd, unsigned mode) { ::fchmod(fd, mode_t(mode)); }

bool IdentityOf(int fd, FileIdentity& identity)
{
    struct stat st;
    if (::fstat(fd, &st) != 0) return false;
    identity = {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)};
    return true;
}

bool NameLeadsTo(const std::string& path, const FileIdentity& identity)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 &&
           FileIdentity{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino)} == identity;
}

bool Unlinked(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 && st.st_nlink == 0;
}

// Not the negation of Unlinked: where fstat fails, both are false.
bool StillNamed(int fd)
{
    struct stat st;
    return ::fstat(fd, &st) == 0 && st.st_nlink > 0;
}

bool FreeBytes(int fd, unsigned long long& bytes)
{
    struct statvfs fs;
    if (::fstatvfs(fd, &fs) != 0) return false;
    bytes = static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
    return true;
}

// Where nothing may be replaced, a link is made: it fails (EEXIST) where a
// file of that name came meanwhile.
int PutInPlace(const std::string& from, const std::string& to, bool replace)
{
    // A rename replaces an existing target in one step. With a link, the file has both names until
    // the old one is removed below.
    const int placed = replace ? ::rename(from.c_str(), to.c_str()) : ::link(from.c_str(), to.c_str());
    if (placed != 0) return errno;
    if (!replace) ::unlink(from.c_str());
    return 0;
}

bool Rename(const std::string& from, const std::string& to)
{
    return ::rename(from.c_str(), to.c_str()) == 0;
}

void Remove(const std::string& path) { ::unlink(path.c_str()); }

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

}  // namespace adccard::runfile
