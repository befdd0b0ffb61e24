#pragma once
/// \file
/// The port-space seam: byte-wide reads and writes at 16-bit I/O port addresses.
/// The hardware implementation uses the processor's port instructions; the
/// simulator is a port space to which card models attach. Refusals are reported
/// by status, never by exception; the port-I/O unit turns them into the card
/// library's own error.

#include <cstdint>

#include "AdcTypes.h"

/// The seam to I/O ports: a window of ports asked for, then byte reads and writes, each of which may be
/// refused.
class ADC_CARD_API PortSpace {
public:
    virtual ~PortSpace();

    /// Asks, for the calling thread, for the right to use the `count` ports from
    /// `base` on (a window that passes 0xFFFF continues at port 0). Callers ask
    /// before the first access of a sequence; a port space that needs no
    /// permission accepts at once. Returns false when the system refuses; nothing
    /// is granted for a port that was refused.
    virtual bool Request(std::uint16_t base, std::uint32_t count)
    {
        (void)base;
        (void)count;
        return true;
    }

    /// Reads one byte from `port` into `value`. Returns false when the access is
    /// refused; `value` is then unchanged.
    virtual bool In(std::uint16_t port, std::uint8_t& value) = 0;

    /// Writes one byte to `port`. Returns false when the access is refused.
    virtual bool Out(std::uint16_t port, std::uint8_t value) = 0;
};
