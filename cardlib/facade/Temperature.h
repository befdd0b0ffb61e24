#pragma once
// The card's raw temperature word in degrees Celsius, by the formula of the
// sensor kind (AdcCodes.h); the ISA and WDM paths read the word, this converts.

#include "AdcTypes.h"

namespace adccard {

// 0 with `tem` set, or 102 (kind not known, or the TSic word's parity fails)
// with `tem` untouched. Only the low 16 bits of `raw` count.
int ConvertTemperature(adc_ulong raw, int kind, float& tem);

}  // namespace adccard
