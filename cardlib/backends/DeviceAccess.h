#pragma once
// The device-access seam: the five operations through which CADIO reaches the WDM
// card's driver. Real implementations talk to the operating system; the simulator
// (adc-card-sim) stands in for the driver. Nothing crosses this seam as an
// exception and no memory allocated on one side is freed on the other, because the
// two sides may live in different modules with different heaps.

#include <cstddef>
#include <cstdint>

#include "AdcTypes.h"

class ADC_CARD_API DeviceAccess {
public:
    // An open device; null means "none".
    using Handle = void*;

    virtual ~DeviceAccess();

    // Finds present device number `index` of interface class `cls` and writes its
    // zero-terminated path into `path` (capacity `pathCapacity` bytes).
    // Returns false when there is no such device or the path does not fit.
    virtual bool FindDevice(const AdcGuid& cls, unsigned long index, char* path,
                            std::size_t pathCapacity) = 0;

    // Opens `path` for shared reading and writing. Returns null on failure.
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
