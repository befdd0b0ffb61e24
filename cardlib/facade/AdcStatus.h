#pragma once
/// \file
/// Names for people of the card library's status codes: the facade's (0, 101 to
/// 106, from CADC) and the devices' (201 to 204, from CADIO).

#include "AdcCodes.h"
#include "AdcTypes.h"

/// A short text for `code`; "unknown status" for a code neither class returns.
/// The text is static and never null.
ADC_CARD_API const char* AdcStatusName(int code) noexcept;

/// The same text as it reads for the result of `operation`, a CADC member's name
/// ("ADStop", "WriteLED", ...): 105 means "stopping failed" for ADStop and
/// ADStopAll, but a failed or missing line for the peripheral members. Every
/// other code, and a null or unknown operation, reads as AdcStatusName says.
ADC_CARD_API const char* AdcStatusNameFor(int code, const char* operation) noexcept;
