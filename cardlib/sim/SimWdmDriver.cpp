/*
 * Serves one simulated card through numbered handles and passes requests on an open handle to the
 * model. FindDevice yields the path that Open accepts, and the list of open handles decides what
 * Control, Read and Close let through. Requests on other handles count as misuses and never reach
 * the model.
 */
#include "SimWdmDriver.h"

#include <algorithm>
#include <cstring>

#include "CADIO.h"

SimWdmDriver::SimWdmDriver(WdmCardModel& card) : card_(&card) {}

bool SimWdmDriver::FindDevice(const AdcGuid& cls, unsigned long index, char* path, std::size_t pathCapacity)
{
    if (!present_ || index != 0 || std::memcmp(&cls, &kAdcCardInterface, sizeof cls) != 0) return false;
    // The terminator needs room too: the 9-character path takes a capacity of at least 10.
    if (!path || std::strlen(kPath) >= pathCapacity) return false;
    std::strcpy(path, kPath);
    return true;
}

DeviceAccess::Handle SimWdmDriver::Open(const char* path)
{
    if (!present_ || !path || std::strcmp(path, kPath) != 0) return nullptr;
    ++opens_;
    // Numbers start above zero and are not reused, so a handle differs from the null of a failed
    // open, and a closed one stays recognisably closed.
    open_.push_back(next_);
    return reinterpret_cast<Handle>(next_++);
}

bool SimWdmDriver::IsOpen(Handle h) const
{
    return std::find(open_.begin(), open_.end(), reinterpret_cast<std::uintptr_t>(h)) != open_.end();
}

bool SimWdmDriver::Control(Handle device, std::uint32_t code, const void* in, std::uint32_t inLength,
                           void* out, std::uint32_t outCapacity, std::uint32_t& returned)
{
    returned = 0;
    if (!IsOpen(device)) {
        ++misuses_;
        return false;
    }
    return card_->Control(code, static_cast<const std::uint8_t*>(in), inLength,
                          static_cast<std::uint8_t*>(out), outCapacity, returned);
}

bool SimWdmDriver::Read(Handle device, void* buffer, std::uint32_t length, std::uint32_t& got)
{
    got = 0;
    if (!IsOpen(device)) {
        ++misuses_;
        return false;
    }
    return card_->Read(static_cast<std::uint8_t*>(buffer), length, got);
}

void SimWdmDriver::Close(Handle device)
{
    const auto it = std::find(open_.begin(), open_.end(), reinterpret_cast<std::uintptr_t>(device));
    if (it == open_.end()) {
        ++misuses_;
        return;
    }
    open_.erase(it);
    ++closes_;
}
