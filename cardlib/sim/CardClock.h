#pragma once
/// \file
/// The clock a simulated card keeps time by: acquisitions that end a set time
/// after their start, and the moment each one ended. Freestanding like the card
/// model, since a kernel-mode host gives the card its clock too. Each host brings
/// the system's monotonic clock, so that a program reading the card's timestamps
/// can set them against its own: on Linux CLOCK_MONOTONIC (std::chrono::steady_clock),
/// on Windows the performance counter (QueryPerformanceCounter), in microseconds.

#include <stdint.h>

namespace adccard {

/// A monotonic clock in microseconds; each host implements NowUs.
class CardClock {
public:
    /// Microseconds since a fixed moment; never goes back.
    virtual uint64_t NowUs() = 0;

protected:
    ~CardClock() = default;
};

/// Microseconds of a counter that ticks `frequency` times a second, without
/// overflowing on the way for any count a 64-bit counter reaches.
inline uint64_t CounterToUs(uint64_t count, uint64_t frequency)
{
    if (frequency == 0) return 0;
    return count / frequency * 1000000u + count % frequency * 1000000u / frequency;
}

}  // namespace adccard
