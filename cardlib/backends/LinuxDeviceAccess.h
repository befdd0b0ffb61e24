#pragma once
/// \file
/// Device access on Linux. A card of interface class {G} is a device file in
///   `ROOT/G/` (G in lower case, no braces)
/// and card N is the Nth such file in plain byte order of names (entries that are
/// neither character devices nor regular files are not cards). A device is opened
/// read-write and close-on-exec; every control request is one ADC_IOCTL_CONTROL on
/// the fixed request of AdcDriverContract.h, and data come by read(2), looped until
/// all bytes are in or the driver ends them. This file and its .cpp hold every
/// operating-system call of the device access; the I/O port window is
/// HardwarePortSpace's.
///
/// Results, in the terms of DeviceAccess (LastFailure says which):
///   FindDevice  false: no such directory, no Nth card (kNotFound, the directory in
///               `where`), or the path does not fit (kOther)
///   Open        null: the file is gone or no device file (kNotFound), another open
///               file holds the card (kBusy, EBUSY; the holder as the driver names
///               it), the file may not be opened (kDenied), or else kOther
///   Control     false: a length above 16, or the driver rejected the request; a
///               file that takes no control requests at all (a plain file, the
///               kernel's zero device) is no card, and the first request says so
///               in LastFailure (kNotACard, the file in `where`)
///   Read        false: read(2) failed; `got` then holds what arrived before
///
/// A request or read that a signal interrupts (a driver answers an interrupted
/// request with EINTR) fails and is never sent again, so a thread's own time
/// limit can end a request by interrupting it.

#include "DeviceAccess.h"

/// The device access on Linux: the card's device files under the device root.
class ADC_CARD_API LinuxDeviceAccess final : public DeviceAccess {
public:
    /// `root` is the directory holding one folder per interface class; a root that
    /// does not fit leaves an access that finds no device.
    explicit LinuxDeviceAccess(const char* root);

    bool FindDevice(const AdcGuid& cls, unsigned long index, char* path, std::size_t pathCapacity) override;
    Handle Open(const char* path) override;
    bool Control(Handle device, std::uint32_t code, const void* in, std::uint32_t inLength, void* out,
                 std::uint32_t outCapacity, std::uint32_t& returned) override;
    bool Read(Handle device, void* buffer, std::uint32_t length, std::uint32_t& got) override;
    void Close(Handle device) override;

    /// What a device file is, as KindOf tells it.
    enum class Kind {
        kGone,               ///< there is no such file
        kKernelDriver,       ///< a character device of a driver the kernel does not keep for itself
        kDriverInUserSpace,  ///< a file served by a driver in user space
        kNotACard,           ///< any other file: a plain file, the kernel's memory devices, terminals...
    };
    /// What the file at `path` is, told by what can be seen without a request to
    /// it: its type, the major number of a character device, the filesystem of a
    /// plain file and what a driver in user space says of itself (see
    /// AdcDriverContract.h). `what` receives a zero-terminated text for a person,
    /// such as "plain file, no driver" or "memory device zero of the kernel, no
    /// card"; it is cut to `capacity`.
    static Kind KindOf(const char* path, char* what, std::size_t capacity);

    /// The process the driver of the device file at `path` names as the one
    /// holding its card (the file's attribute of AdcDriverContract.h), or 0 where
    /// it names none or the file is free. Asks the file's attributes only, so it
    /// takes nothing from the program holding the card.
    static long long HolderOf(const char* path);

private:
    char root_[1024];
};
