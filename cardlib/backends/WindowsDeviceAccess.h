#pragma once
// Device access on Windows: the card is found through the setup API by its device
// interface class and driven through the file API, synchronously (no overlapped
// I/O, so every request has completed when the call returns). A failed find,
// open, request or read is remembered with what the system's error says
// (DeviceAccess::LastFailure): ERROR_BUSY, the card held by another open, is kBusy.

#include "DeviceAccess.h"

class ADC_CARD_API WindowsDeviceAccess final : public DeviceAccess {
public:
    bool FindDevice(const AdcGuid& cls, unsigned long index, char* path, std::size_t pathCapacity) override;
    Handle Open(const char* path) override;
    bool Control(Handle device, std::uint32_t code, const void* in, std::uint32_t inLength, void* out,
                 std::uint32_t outCapacity, std::uint32_t& returned) override;
    bool Read(Handle device, void* buffer, std::uint32_t length, std::uint32_t& got) override;
    void Close(Handle device) override;
};
