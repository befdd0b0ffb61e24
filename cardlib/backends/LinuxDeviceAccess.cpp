/*
 * Finds, opens and drives cards through device files, turning each system call's outcome into the
 * return value and remembered failure of DeviceAccess. A caller takes a path from FindDevice,
 * passes it to Open, uses the handle for Control and Read, and gives it back to Close. The handle
 * is the file descriptor in disguise, so the object itself keeps no list of open cards; its own
 * data is the root folder, which is set once by the constructor. KindOf and HolderOf are static
 * and work from a path alone, without opening the device.
 */
#include "LinuxDeviceAccess.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "AdcDriverContract.h"

namespace {

// A handle is the descriptor plus one, because descriptor 0 is valid but a null handle means
// failure: descriptor 0 travels as 1, and descriptor 7 as 8. Both conversions must keep the same
// offset, and a null handle would come out as -1.
int Fd(DeviceAccess::Handle h) { return static_cast<int>(reinterpret_cast<std::intptr_t>(h)) - 1; }
DeviceAccess::Handle FromFd(int fd) { return reinterpret_cast<DeviceAccess::Handle>(std::intptr_t{fd} + 1); }

// Regular files count because a driver in user space serves its card as one; a kernel driver's
// card is a character device.
bool IsDeviceFile(const struct stat& st) { return S_ISCHR(st.st_mode) || S_ISREG(st.st_mode); }

DeviceAccess::Failure FailureAt(const char* where, int reason, int error)
{
    DeviceAccess::Failure f;
    f.reason = reason;
    f.systemError = error;
    std::snprintf(f.where, sizeof f.where, "%s", where ? where : "");
    return f;
}

int ReasonOf(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENODEV:
    case ENXIO:
    case ENOTCONN:  // the mount of a driver that has gone
        return DeviceAccess::Failure::kNotFound;
    case EBUSY:
        return DeviceAccess::Failure::kBusy;
    case EACCES:
    case EPERM:
        return DeviceAccess::Failure::kDenied;
    default:
        return DeviceAccess::Failure::kOther;
    }
}

// The type statfs reports for a FUSE mount. KindOf uses it to tell a file served by a user-space
// driver from an ordinary one.
constexpr long kFuseMagic = 0x65735546;

// A process id a driver wrote in decimal into `attribute`; 0 where it did not.
long long ProcessIn(const char* path, const char* attribute)
{
    // The 23 usable bytes hold any positive 64-bit number, which has at most 19 digits. A longer
    // value makes getxattr fail, and that reads as no process.
    char text[24];
    const ssize_t n = ::getxattr(path, attribute, text, sizeof text - 1);
    if (n <= 0) return 0;
    text[n] = '\0';
    char* end = nullptr;
    const long long pid = std::strtoll(text, &end, 10);
    // The text must end where the number does: "1234" gives 1234, while "12x", "-5" and an empty
    // text give 0.
    return end != text && *end == '\0' && pid > 0 ? pid : 0;
}

// The kernel's name of a character device ("zero"), or its numbers.
void DeviceName(dev_t rdev, char* name, std::size_t capacity)
{
    // The link's target ends in the device's name, so for 1:5 a target ending in "/mem/zero"
    // yields "zero".
    char link[64], target[256];
    std::snprintf(link, sizeof link, "/sys/dev/char/%u:%u", major(rdev), minor(rdev));
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n > 0) {
        target[n] = '\0';
        const char* slash = std::strrchr(target, '/');
        const char* last = slash ? slash + 1 : target;
        const std::size_t length = std::min(std::strlen(last), capacity - 1);
        std::memcpy(name, last, length);
        name[length] = '\0';
        return;
    }
    std::snprintf(name, capacity, "%u:%u", major(rdev), minor(rdev));
}

// Every control request of the library passes here. A request a signal
// interrupted (the driver answers an interrupt with EINTR) fails and is not sent
// again: the caller who interrupted it wanted it ended, and the card never saw it.
int ControlIoctl(int fd, adc_control_request& request) { return ::ioctl(fd, ADC_IOCTL_CONTROL, &request); }

}  // namespace

LinuxDeviceAccess::LinuxDeviceAccess(const char* root)
{
    root_[0] = '\0';
    // The longest root that fits has 1023 characters. A longer one is dropped rather than cut,
    // since a cut path could name another folder; the empty root then makes FindDevice fail at
    // once.
    if (root && std::strlen(root) < sizeof root_) std::strcpy(root_, root);
}

// Walks the directory once per index step, each time taking the smallest name
// above the one before, so nothing is allocated however many entries there are.
bool LinuxDeviceAccess::FindDevice(const AdcGuid& cls, unsigned long index, char* path,
                                   std::size_t pathCapacity)
{
    if (root_[0] == '\0' || !path || pathCapacity == 0) {
        Remember(FailureAt("", Failure::kNotFound, 0));
        return false;
    }
    // The 48 extra bytes cover the slash, the 36 characters of the class and the terminator.
    char dir[sizeof root_ + 48];
    std::snprintf(dir, sizeof dir, "%s/%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", root_,
                  unsigned(cls.Data1), unsigned(cls.Data2), unsigned(cls.Data3), cls.Data4[0], cls.Data4[1],
                  cls.Data4[2], cls.Data4[3], cls.Data4[4], cls.Data4[5], cls.Data4[6], cls.Data4[7]);
    DIR* d = ::opendir(dir);
    if (!d) {
        // Saved at once, as a later library call may overwrite errno.
        const int error = errno;
        Remember(FailureAt(dir, ReasonOf(error), error));
        return false;
    }
    const int dfd = ::dirfd(d);

    char previous[256] = {};
    bool havePrevious = false;
    bool found = false;
    // With files "0", "1", "10" and "2", index 2 gives "10", since names compare as bytes and not
    // as numbers. A file added or removed between two calls can therefore shift the index of those
    // after it.
    for (unsigned long step = 0; step <= index; ++step) {
        char best[256] = {};
        bool haveBest = false;
        ::rewinddir(d);
        while (const dirent* e = ::readdir(d)) {
            const char* name = e->d_name;
            if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
            if (std::strlen(name) >= sizeof best) continue;
            if (havePrevious && std::strcmp(name, previous) <= 0) continue;
            if (haveBest && std::strcmp(name, best) >= 0) continue;
            struct stat st;
            // The file check comes last, so that only a name that would become the new best costs
            // a system call. The name is resolved against the open directory, and symbolic links
            // are followed.
            if (::fstatat(dfd, name, &st, 0) != 0 || !IsDeviceFile(st)) continue;
            std::strcpy(best, name);
            haveBest = true;
        }
        // No name is left above the previous one, so there are too few cards and `found` is still
        // false.
        if (!haveBest) break;
        std::strcpy(previous, best);
        havePrevious = true;
        found = step == index;
    }
    ::closedir(d);
    if (!found) {
        Remember(FailureAt(dir, Failure::kNotFound, 0));
        return false;
    }
    const int n = std::snprintf(path, pathCapacity, "%s/%s", dir, previous);
    // snprintf returns the length it needed without the terminator, so a result equal to the
    // capacity is already a cut path.
    if (n <= 0 || static_cast<std::size_t>(n) >= pathCapacity) {
        Remember(FailureAt(dir, Failure::kOther, ENAMETOOLONG));
        return false;
    }
    Forget();
    return true;
}

DeviceAccess::Handle LinuxDeviceAccess::Open(const char* path)
{
    // A FIFO would open and then block the first read for ever: look before opening.
    struct stat st;
    if (!path) {
        Remember(FailureAt("", Failure::kNotFound, 0));
        return nullptr;
    }
    if (::stat(path, &st) != 0) {
        const int error = errno;
        Remember(FailureAt(path, ReasonOf(error), error));
        return nullptr;
    }
    if (!IsDeviceFile(st)) {
        Remember(FailureAt(path, Failure::kNotFound, 0));
        return nullptr;
    }
    int fd;
    do {
        // An open interrupted by a signal is repeated, unlike a request or read. Close-on-exec
        // keeps a started program from inheriting the descriptor and holding the card open.
        fd = ::open(path, O_RDWR | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        Failure f = FailureAt(path, ReasonOf(error), error);
        if (error == EBUSY) f.holder = ProcessIn(path, ADC_HOLDER_ATTRIBUTE);
        Remember(f);
        return nullptr;
    }
    // The path may have come to name another file since the first check, so the file actually
    // opened is checked too.
    if (::fstat(fd, &st) != 0 || !IsDeviceFile(st)) {
        ::close(fd);
        Remember(FailureAt(path, Failure::kNotFound, 0));
        return nullptr;
    }
    Forget();
    return FromFd(fd);
}

bool LinuxDeviceAccess::Control(Handle device, std::uint32_t code, const void* in, std::uint32_t inLength,
                                void* out, std::uint32_t outCapacity, std::uint32_t& returned)
{
    returned = 0;
    // The request carries its data in fixed arrays, so both lengths must be checked before
    // anything is copied.
    if (!device || inLength > ADC_CONTROL_BYTES || outCapacity > ADC_CONTROL_BYTES) return false;
    if ((inLength && !in) || (outCapacity && !out)) return false;
    adc_control_request request{};
    request.code = code;
    request.in_length = inLength;
    if (inLength) std::memcpy(request.in, in, inLength);
    request.out_length = outCapacity;
    if (ControlIoctl(Fd(device), request) != 0) {
        // No card's driver answers that it has no control requests at all.
        if (errno == ENOTTY) {
            char link[32], path[DeviceAccess::Failure::kWhereCapacity];
            // The handle carries no path, so the file's name is read back from the process's own
            // descriptor table. readlink writes no terminator, and a failure leaves an empty name.
            std::snprintf(link, sizeof link, "/proc/self/fd/%d", Fd(device));
            const ssize_t n = ::readlink(link, path, sizeof path - 1);
            path[n > 0 ? n : 0] = '\0';
            Remember(FailureAt(path, Failure::kNotACard, ENOTTY));
        }
        return false;
    }
    // The driver's count is limited to the caller's buffer: 12 returned into a capacity of 8
    // copies 8.
    const std::uint32_t n = request.returned < outCapacity ? request.returned : outCapacity;
    if (n) std::memcpy(out, request.out, n);
    returned = n;
    return true;
}

bool LinuxDeviceAccess::Read(Handle device, void* buffer, std::uint32_t length, std::uint32_t& got)
{
    got = 0;
    if (!device || (length && !buffer)) return false;
    auto* p = static_cast<unsigned char*>(buffer);
    // A read may deliver less than asked, so 10 bytes may arrive as 4 and then 6. An end of data
    // before `length` still returns true, so callers must compare `got` with what they asked for.
    while (got < length) {
        // An interrupted read fails as an interrupted request does.
        const ssize_t n = ::read(Fd(device), p + got, length - got);
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<std::uint32_t>(n);
    }
    return true;
}

long long LinuxDeviceAccess::HolderOf(const char* path)
{
    return path ? ProcessIn(path, ADC_HOLDER_ATTRIBUTE) : 0;
}

std::size_t DeviceAccess::SystemErrorText(int code, char* text, std::size_t capacity) noexcept
{
    char scratch[256];
    // The GNU form: the text may be a static one rather than `scratch`.
    const char* words = ::strerror_r(code, scratch, sizeof scratch);
    char unknown[40];
    // An unknown code is replaced by a uniform text: 9999 becomes "system error 9999".
    if (!words || !*words || std::strncmp(words, "Unknown error", 13) == 0) {
        std::snprintf(unknown, sizeof unknown, "system error %d", code);
        words = unknown;
    }
    // The result is the length of the whole text, which exceeds what was stored if `capacity` cut
    // it.
    const int n = std::snprintf(text, capacity, "%s", words);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

void LinuxDeviceAccess::Close(Handle device)
{
    if (device) ::close(Fd(device));
}

LinuxDeviceAccess::Kind LinuxDeviceAccess::KindOf(const char* path, char* what, std::size_t capacity)
{
    char scratch[1];
    // A caller who wants only the kind may pass no buffer; the one-byte scratch lets the code
    // below write its text regardless.
    if (!what || capacity == 0) {
        what = scratch;
        capacity = sizeof scratch;
    }
    struct stat st;
    if (!path || ::stat(path, &st) != 0) {
        std::snprintf(what, capacity, "gone");
        return Kind::kGone;
    }
    if (S_ISREG(st.st_mode)) {
        struct statfs fs;
        if (::statfs(path, &fs) != 0 || fs.f_type != kFuseMagic) {
            std::snprintf(what, capacity, "plain file, no driver");
            return Kind::kNotACard;
        }
        const long long driver = ProcessIn(path, ADC_DRIVER_ATTRIBUTE);
        // The process number only enriches the text; a driver that does not give it is still
        // reported as one.
        if (driver > 0)
            std::snprintf(what, capacity, "driver in user space, process %lld", driver);
        else
            std::snprintf(what, capacity, "driver in user space");
        return Kind::kDriverInUserSpace;
    }
    if (S_ISCHR(st.st_mode)) {
        // Numbers the kernel gives its own devices for good: memory devices (null,
        // zero, random...) and terminals are never a card.
        const unsigned m = major(st.st_rdev);
        // /dev/null, 1:3, is thus a memory device, and /dev/pts/0, 136:0, a terminal. With any
        // other major number `own` stays null and the device counts as a kernel driver's.
        const char* own = m == 1                                       ? "memory device"
                          : m == 4 || m == 5 || (m >= 136 && m <= 143) ? "terminal"
                                                                       : nullptr;
        char name[128];
        DeviceName(st.st_rdev, name, sizeof name);
        if (own) {
            std::snprintf(what, capacity, "%s %s of the kernel, no card", own, name);
            return Kind::kNotACard;
        }
        std::snprintf(what, capacity, "kernel driver, character device %s", name);
        return Kind::kKernelDriver;
    }
    // Regular files and character devices have returned by now, and stat has followed symbolic
    // links, so what remains can never be a card.
    std::snprintf(what, capacity, "%s, no card",
                  S_ISDIR(st.st_mode)    ? "folder"
                  : S_ISFIFO(st.st_mode) ? "FIFO"
                  : S_ISSOCK(st.st_mode) ? "socket"
                  : S_ISBLK(st.st_mode)  ? "block device"
                                         : "special file");
    return Kind::kNotACard;
}
