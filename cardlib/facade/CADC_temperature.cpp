/*
 * Reads a card's temperature and turns the raw word into degrees Celsius by the formula of the
 * sensor kind. ReadTem hands port cards over to PortReadTem; otherwise it loads, reads the word
 * and passes it to ConvertTemperature. When the load, the read or the conversion fails, it returns
 * 102 and the caller's temperature keeps its old value.
 */
#include <bit>
#include <cstdint>

#include "CADC.h"
#include "CADIO.h"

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

int CADC::ConvertTemperature(adc_ulong raw, int kind, float& tem)
{
    const std::uint32_t word = raw & 0xFFFF;
    double celsius;
    switch (kind) {
    case 201:
        // The code sits in the upper 11 bits: 0x8000 >> 5 is 1024, times 0.009765625 is 10, which
        // gives about 117.92.
        celsius = static_cast<double>(word >> 5) * 0.009765625 * 13.4677 - 16.757975;
        break;
    case 202:
        celsius = static_cast<double>(word & 0x7FFF) * kAnalogScale * 10.0 * 200.0 - 50.0;
        break;
    case 203:
        if (!TsicParityHolds(word)) return 102;
        celsius = static_cast<double>(word & 0x3FFF) * kTsicScale - 10.0;
        break;
    default:
        return 102;
    }
    tem = static_cast<float>(celsius);
    return 0;
}

int CADC::ReadTem(float& tem, int kind)
{
    if (!ADIO) return 106;
    if (IsPortCard(AdcType)) return PortReadTem(tem, kind);

    CADIO* io = static_cast<CADIO*>(ADIO);
    if (io->AD_RefAdc_Load() != 0) return 102;
    adc_ulong raw = 0;
    if (io->AD_Ref_Tem_Read(&raw) != 0) return 102;
    return ConvertTemperature(raw, kind, tem);
}
