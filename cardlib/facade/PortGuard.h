#pragma once
// The facade's guard around a port card's sequence. The port cards' backends
// report a refused port access by throwing AdcPortRefused; this is the one place
// that catches it, so nothing thrown by a backend leaves the facade.

#include "PortIo.h"

namespace adccard {

// Runs one port sequence; false when it ended in a fault. Fields the sequence
// wrote before the fault keep their new values.
template <class Sequence>
bool Guarded(Sequence&& sequence) noexcept
{
    PortGuardScope scope;
    try {
        sequence();
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace adccard
