#pragma once
/// \file
/// The port-I/O unit: the one funnel through which the port-card backends (CADIO1,
/// CADIO2) reach I/O ports. It turns a refused access of the port space into the
/// exception below, so that a backend's sequence ends at the refused access.
///
/// AdcPortRefused is the only exception of the card library. CADC catches it
/// inside its guards and answers with a status code; it never leaves CADC. An
/// application that drives CADIO1 or CADIO2 directly receives it from any of their
/// members that touch a port, when the system refuses the access (on Linux: the
/// process may not use I/O ports, e.g. it lacks CAP_SYS_RAWIO or the kernel was
/// built without port access). The refused instruction is never executed.

#include <cstdint>
#include <exception>

#include "AdcTypes.h"
#include "PortSpace.h"

/// The system refused a port access: what a port-card sequence throws and the facade turns into a status.
class ADC_CARD_API AdcPortRefused : public std::exception {
public:
    /// The access to `port`, a write or a read, was refused.
    AdcPortRefused(std::uint16_t port, bool write) noexcept : port_(port), write_(write) {}

    /// The port whose access was refused, and whether it was a write. A sequence
    /// whose window of ports was refused before its first access reports the
    /// window's first port, as a read.
    std::uint16_t Port() const noexcept { return port_; }
    /// Whether the refused access was a write.
    bool IsWrite() const noexcept { return write_; }
    /// "port access refused".
    const char* what() const noexcept override;

private:
    std::uint16_t port_;
    bool write_;
};

/// Marks the calling thread as running inside a facade guard for the object's
/// lifetime (scopes nest). Where the platform reports a refusal as a processor
/// fault, the port space turns that fault into a refusal only while a guard is
/// active; outside one the fault stays the platform's own.
class ADC_CARD_API PortGuardScope {
public:
    PortGuardScope() noexcept;
    ~PortGuardScope();
    PortGuardScope(const PortGuardScope&) = delete;
    PortGuardScope& operator=(const PortGuardScope&) = delete;

    /// Whether a guard is active on the calling thread.
    static bool Active() noexcept;
};

/// Byte accesses to a port space that throw AdcPortRefused where the space refuses.
class ADC_CARD_API PortIo {
public:
    /// Over a caller-owned port space that outlives the object.
    explicit PortIo(PortSpace& space) noexcept : space_(&space) {}

    /// Asks for the window of `count` ports from `base` on the calling thread.
    /// Throws AdcPortRefused when the system refuses.
    void Request(std::uint16_t base, std::uint32_t count) const
    {
        if (!space_->Request(base, count)) Refused(base, false);
    }

    /// One byte read / write; throw AdcPortRefused when the access is refused.
    std::uint8_t In(std::uint16_t port) const
    {
        std::uint8_t value = 0;
        if (!space_->In(port, value)) Refused(port, false);
        return value;
    }
    /// Writes one byte.
    void Out(std::uint16_t port, std::uint8_t value) const
    {
        if (!space_->Out(port, value)) Refused(port, true);
    }

private:
    [[noreturn]] static void Refused(std::uint16_t port, bool write);

    PortSpace* space_;
};
