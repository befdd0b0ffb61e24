#pragma once
/// \file
/// The simulated card driver: a DeviceAccess through which CADIO reaches a
/// WdmCardModel in the same process, as it would reach the card's kernel driver.
/// It presents one card (path "sim:wdm/0") of the card's interface class while the
/// card is present, hands out handles, and counts opens and closes so tests can see
/// that every handle is closed exactly once. Answers are passed on as the model
/// gives them, including the byte counts of a model told to overstate them.

#include <cstdint>
#include <vector>

#include "AdcSimApi.h"
#include "DeviceAccess.h"
#include "WdmCardModel.h"

/// The simulated card's driver as a device access, in-process: one card, found as kPath.
class ADC_SIM_API SimWdmDriver final : public DeviceAccess {
public:
    /// A driver for `card`, which must outlive it.
    explicit SimWdmDriver(WdmCardModel& card);

    /// An absent card is not found; handles already open keep working.
    void SetPresent(bool present) { present_ = present; }

    /// The opens so far.
    unsigned Opens() const { return opens_; }
    /// The closes so far.
    unsigned Closes() const { return closes_; }
    /// The handles open now.
    unsigned OpenHandles() const { return opens_ - closes_; }
    /// Closes of a handle that was not open, and requests on one.
    unsigned Misuses() const { return misuses_; }

    bool FindDevice(const AdcGuid& cls, unsigned long index, char* path, std::size_t pathCapacity) override;
    Handle Open(const char* path) override;
    bool Control(Handle device, std::uint32_t code, const void* in, std::uint32_t inLength, void* out,
                 std::uint32_t outCapacity, std::uint32_t& returned) override;
    bool Read(Handle device, void* buffer, std::uint32_t length, std::uint32_t& got) override;
    void Close(Handle device) override;

    /// The path FindDevice answers for the card.
    static constexpr const char* kPath = "sim:wdm/0";

private:
    bool IsOpen(Handle h) const;

    WdmCardModel* card_;
    bool present_ = true;
    unsigned opens_ = 0;
    unsigned closes_ = 0;
    unsigned misuses_ = 0;
    std::vector<std::uintptr_t> open_;
    std::uintptr_t next_ = 0x1000;
};
