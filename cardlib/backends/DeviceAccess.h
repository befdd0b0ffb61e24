#pragma once
// The device-access seam: the five operations through which CADIO reaches the WDM
// card's driver. Real implementations talk to the operating system; the simulator
// (adc-card-sim) stands in for the driver. Nothing crosses this seam as an
// exception and no memory allocated on one side is freed on the other, because the
// two sides may live in different modules with different heaps.

#include <cstddef>
#include <cstdint>

#include "AdcTypes.h"

// Why the card could not be had or answered, as far as the device layer can tell:
// more than the card's status codes say, for a program that tells its user what
// to do. The codes themselves stay those of the card's contract.
enum class AdcDeviceFailure {
    None,      // nothing failed since the last look for a card
    NotFound,  // no present card of the class: no driver serves one
    InUse,     // the driver grants the card to one open file at a time, and another holds it
    Denied,    // the system does not let this program open the card
    Removed,   // the card went away under an open handle
    Failed,    // the open or the request failed for another reason
};

class ADC_CARD_API DeviceAccess {
public:
    // An open device; null means "none".
    using Handle = void*;

    virtual ~DeviceAccess();

    // The last failure noted on the calling thread, and the system's own code for
    // it (errno, GetLastError()) where there was one, else 0. CADIO forgets it
    // when it looks for a card, notes NotFound when there is none and Failed for a
    // failed Open whose implementation noted nothing; implementations note what
    // they know where an Open, Control or Read fails. Each thread has its own, so
    // a program asks on the thread whose call failed, right after the call.
    static AdcDeviceFailure LastFailure() noexcept;
    static unsigned long LastSystemError() noexcept;
    static void NoteFailure(AdcDeviceFailure why, unsigned long systemError = 0) noexcept;

    // Finds present device number `index` of interface class `cls` and writes its
    // zero-terminated path into `path` (capacity `pathCapacity` bytes).
    // Returns false when there is no such device or the path does not fit.
    virtual bool FindDevice(const AdcGuid& cls, unsigned long index, char* path,
                            std::size_t pathCapacity) = 0;

    // Opens `path` for shared reading and writing. Returns null on failure, with
    // the reason noted (NoteFailure) where the implementation knows it.
    virtual Handle Open(const char* path) = 0;

    // Sends one synchronous control request: `inLength` bytes from `in`, at most
    // `outCapacity` bytes answered into `out`. `returned` receives how many bytes
    // the driver wrote into `out` (never more than `outCapacity`); only those bytes
    // of `out` are changed. Returns false when the driver rejects the request.
    virtual bool Control(Handle device, std::uint32_t code, const void* in, std::uint32_t inLength, void* out,
                         std::uint32_t outCapacity, std::uint32_t& returned) = 0;

    // Reads up to `length` bytes into `buffer`; `got` receives how many arrived.
    // Returns false when the read fails.
    virtual bool Read(Handle device, void* buffer, std::uint32_t length, std::uint32_t& got) = 0;

    // Closes a handle returned by Open. Each handle is closed exactly once.
    virtual void Close(Handle device) = 0;
};
