#pragma once
/// \file
/// Names for people of the card library's status codes: the facade's (0, 101 to
/// 106, from CADC) and the devices' (201 to 204, from CADIO); and why the device
/// layer could not give a card (DeviceAccess::Failure), in words. Every program
/// over the library takes its words from here, so a code or reason added to the
/// library is added here, in its table, and nowhere else.

#include <cstddef>
#include <string>

#include "AdcCodes.h"
#include "AdcTypes.h"
#include "DeviceAccess.h"

/// A short text for `code`; "unknown status" for a code neither class returns.
/// The text is static and never null.
ADC_CARD_API const char* AdcStatusName(int code) noexcept;

/// The same text as it reads for the result of `operation`, a CADC member's name
/// ("ADStop", "WriteLED", ...): 105 means "stopping failed" for ADStop and
/// ADStopAll, but a failed or missing line for the peripheral members. Every
/// other code, and a null or unknown operation, reads as AdcStatusName says.
ADC_CARD_API const char* AdcStatusNameFor(int code, const char* operation) noexcept;

/// A short name of a DeviceAccess::Failure reason: "none", "not found", "busy",
/// "denied", "other", "removed", "not a card"; "unknown reason" for a value the
/// device layer does not give. The text is static and never null.
ADC_CARD_API const char* FailureReasonName(int reason) noexcept;

/// Why the device layer could not give a card, in one sentence for people: the
/// reason in words with the place it names (`where`), the holder's process where
/// the driver named one, and the system's text for its error code where there is
/// one, e.g. "the card /dev/adc/.../0 is in use by another program (process
/// 4711)". No advice of a program's own (its options, its variables) is in it.
/// Writes at most `capacity` bytes into `text`, always terminated when
/// `capacity` is not 0, and returns the whole text's length (as snprintf does).
ADC_CARD_API std::size_t FailureText(const DeviceAccess::Failure& failure, char* text,
                                     std::size_t capacity) noexcept;

/// FailureText as a string, made in the caller's own module.
inline std::string FailureText(const DeviceAccess::Failure& failure)
{
    std::string text(FailureText(failure, nullptr, 0), '\0');
    FailureText(failure, text.data(), text.size() + 1);
    return text;
}
