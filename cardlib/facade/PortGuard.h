#pragma once
// The facade's guard around a port card's sequence. The port cards' backends
// report a refused port access by throwing AdcPortRefused; this is the one place
// that catches it, so nothing thrown by a backend leaves the facade.

#include "PortIo.h"

namespace adccard {

// Runs one port sequence; false when it ended in a fault. Fields the sequence
// wrote before the fault keep their new values. Only the refusal is caught: a
// sequence does nothing else that can throw, so anything else is a fault of the
// library itself, and ending the process (noexcept) shows it where a status
// code would pass it off as a refused port.
template <class Sequence>
bool Guarded(Sequence&& sequence) noexcept
{
    PortGuardScope scope;
    try {
        sequence();
        return true;
    } catch (const AdcPortRefused&) {
        return false;
    }
}

}  // namespace adccard
