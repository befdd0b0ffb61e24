/*
 * Converts a raw temperature word to degrees Celsius with one linear formula per sensor kind. The
 * word is masked to 16 bits first, a TSic word must also pass its two parity checks, and the
 * result is computed in double and narrowed to float only at the end.
 */
#include "Temperature.h"

#include <bit>
#include <cstdint>

#include "AdcCodes.h"

namespace adccard {

namespace {

// The converters' scale factors are single-precision constants, widened exactly.
constexpr double kAnalogScale = std::bit_cast<float>(std::uint32_t{0x38000100});  // ~1/32767
constexpr double kTsicScale = std::bit_cast<float>(std::uint32_t{0x3D0C1182});    // ~70/2047

int Ones(std::uint32_t bits) { return std::popcount(bits); }

// Each data group with its parity bit holds an even number of ones.
bool TsicParityHolds(std::uint32_t word)
{
    const bool lowParity = (word >> 14) & 1;
    const bool highParity = (word >> 15) & 1;
    if ((Ones(word & 0xFF) & 1) != lowParity) return false;
    if ((Ones((word >> 8) & 0x3F) & 1) != highParity) return false;
    return true;
}

}  // namespace

int ConvertTemperature(adc_ulong raw, int kind, float& tem)
{
    const std::uint32_t word = raw & 0xFFFF;
    double celsius;
    switch (kind) {
    case kAdcPt100:
        celsius = static_cast<double>(word >> 5) * 0.009765625 * 13.4677 - 16.757975;
        break;
    case kAdcAnalogChip:
        celsius = static_cast<double>(word & 0x7FFF) * kAnalogScale * 10.0 * 200.0 - 50.0;
        break;
    case kAdcTsic:
        // For example, 0x8400 carries 1024: its upper group has one set bit, so bit 15 must be
        // set, and the result is about 25.02.
        if (!TsicParityHolds(word)) return kAdcNoTemperature;
        celsius = static_cast<double>(word & 0x3FFF) * kTsicScale - 10.0;
        break;
    default:
        return kAdcNoTemperature;
    }
    tem = static_cast<float>(celsius);
    return kAdcOk;
}

}  // namespace adccard
