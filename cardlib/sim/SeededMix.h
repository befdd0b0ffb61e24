#pragma once
// The one integer hash behind every simulated card's seeded data, so that the
// same seed gives the same kind of noise on each card and a fix reaches them all.
// Freestanding: the WDM card model uses it in every host.

#include <stdint.h>

namespace adccard {

inline uint32_t SeededMix(uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

}  // namespace adccard
