#pragma once
/// \file
/// Types and export markers shared by every public header of the card library.

#include <cstdint>

// The card library's classes were designed for a 32-bit platform where `long` is
// 32 bits. These aliases keep every value and data array 32 bits wide everywhere,
// while callers on Windows keep writing `long` / `unsigned long` as they always did.
#if defined(_WIN32)
/// The card's signed 32-bit integer (lengths, counts).
using adc_long = long;
/// The card's unsigned 32-bit integer (data words, register values).
using adc_ulong = unsigned long;
#else
/// The card's signed 32-bit integer (lengths, counts).
using adc_long = std::int32_t;
/// The card's unsigned 32-bit integer (data words, register values).
using adc_ulong = std::uint32_t;
#endif
static_assert(sizeof(adc_long) == 4 && sizeof(adc_ulong) == 4, "card words are 32 bits");

#if defined(_WIN32)
#  if defined(ADC_CARD_BUILD)
#    define ADC_CARD_API __declspec(dllexport)
#  else
#    define ADC_CARD_API __declspec(dllimport)
#  endif
#else
/// Marks what libadc-card exports.
#  define ADC_CARD_API __attribute__((visibility("default")))
#endif

/// A device interface class identifier, laid out like the platform's GUID.
struct AdcGuid {
    /// The first 8 hexadecimal digits.
    std::uint32_t Data1;
    /// The next 4.
    std::uint16_t Data2;
    /// The next 4.
    std::uint16_t Data3;
    /// The last 16, as bytes.
    std::uint8_t Data4[8];
};
