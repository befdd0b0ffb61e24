#pragma once
/// \file
/// The device-access seam: the five operations through which CADIO reaches the WDM
/// card's driver. Real implementations talk to the operating system; the simulator
/// (adc-card-sim) stands in for the driver. Nothing crosses this seam as an
/// exception and no memory allocated on one side is freed on the other, because the
/// two sides may live in different modules with different heaps.

#include <cstddef>
#include <cstdint>

#include "AdcTypes.h"

/// The seam to the system's device files: finding, opening and talking to the WDM card's driver.
class ADC_CARD_API DeviceAccess {
public:
    /// An open device; null means "none".
    using Handle = void*;

    virtual ~DeviceAccess();

    /// Finds present device number `index` of interface class `cls` and writes its
    /// zero-terminated path into `path` (capacity `pathCapacity` bytes).
    /// Returns false when there is no such device or the path does not fit.
    virtual bool FindDevice(const AdcGuid& cls, unsigned long index, char* path,
                            std::size_t pathCapacity) = 0;

    /// Opens `path` for shared reading and writing. Returns null on failure.
    virtual Handle Open(const char* path) = 0;

    /// Sends one synchronous control request: `inLength` bytes from `in`, at most
    /// `outCapacity` bytes answered into `out`. `returned` receives how many bytes
    /// the driver wrote into `out` (never more than `outCapacity`); only those bytes
    /// of `out` are changed. Returns false when the driver rejects the request.
    virtual bool Control(Handle device, std::uint32_t code, const void* in, std::uint32_t inLength, void* out,
                         std::uint32_t outCapacity, std::uint32_t& returned) = 0;

    /// Reads up to `length` bytes into `buffer`; `got` receives how many arrived.
    /// Returns false when the read fails.
    virtual bool Read(Handle device, void* buffer, std::uint32_t length, std::uint32_t& got) = 0;

    /// Closes a handle returned by Open. Each handle is closed exactly once.
    virtual void Close(Handle device) = 0;

    /// Why a FindDevice or Open failed, for the program that has to tell a person;
    /// the card library's status codes stay as they are (a card that cannot be
    /// opened is 202 to CADIO, 103 to the facade's ADConfig and ADStart). Where a
    /// system hands out the handle before the driver has answered the open (Wine
    /// does), the driver's refusal arrives at the first request instead: such an
    /// implementation remembers it there too.
    struct Failure {
        /// Why a find or open failed.
        enum Reason : int {
            kNone = 0,      ///< the call succeeded, or the implementation does not say
            kNotFound = 1,  ///< no device: nothing serves one where the access looks
            kBusy = 2,      ///< the driver grants the card to one open file at a time, and one has it
            kDenied = 3,    ///< the system does not let this program open the device
            kOther = 4,     ///< any other failure: systemError says which
            kRemoved = 5,   ///< the card went away under an open handle
            kNotACard = 6,  ///< the device found answers no card's requests: it is some other file
        };
        /// The room for `where`, terminator included.
        static constexpr std::size_t kWhereCapacity = 1400;

        /// A Reason.
        int reason = kNone;
        /// The system's own code for it (errno on Linux, GetLastError() on
        /// Windows), 0 where there is none (an empty folder has no Nth card).
        int systemError = 0;
        /// kBusy: the process id of the program holding the card, where the driver
        /// names it; 0 otherwise.
        long long holder = 0;
        /// The folder FindDevice looked in, or the device Open tried; zero-terminated,
        /// empty where the platform has no such place to name.
        char where[kWhereCapacity] = {};
    };

    /// Why the last FindDevice or Open that this thread made failed, when that call
    /// went through this access; reason kNone when it succeeded, or went through
    /// another access. Kept per thread, as errno is, since one access (the system
    /// platform's) serves every thread of a process.
    Failure LastFailure() const;

    /// The system's own words for `code`, one of its error codes as
    /// Failure::systemError carries them (errno on Linux, GetLastError() on
    /// Windows), without a final full stop or line end; "system error N" where
    /// the system has none. Writes at most `capacity` bytes, always terminated
    /// when `capacity` is not 0, and returns the text's whole length, so a text
    /// that did not fit can be asked for again with more room.
    static std::size_t SystemErrorText(int code, char* text, std::size_t capacity) noexcept;

protected:
    /// For implementations, at the end of each FindDevice and Open: what it failed
    /// of, or that it succeeded.
    void Remember(const Failure& failure) const;
    /// For implementations: no failure to tell (at the start of a call).
    void Forget() const;
};
