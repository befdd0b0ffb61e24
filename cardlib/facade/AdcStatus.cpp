/*
 * Turns the card library's status codes into short texts for people. One function maps a code by
 * itself; the other first looks at the operation that gave the code, because 105 covers two kinds
 * of failure, and leaves the rest to the first. Both return string literals, so the caller frees
 * nothing.
 */
#include "AdcStatus.h"

#include "AdcCodes.h"

#include <cstring>

const char* AdcStatusName(int code) noexcept
{
    switch (code) {
    case kAdcOk:
        return "success";
    case kAdcNotRunning:
        return "no acquisition is running";
    case kAdcNoTemperature:
        return "temperature not available";
    case kAdcStartFailed:
        return "configuring or starting the card failed";
    case kAdcReadFailed:
        return "reading the acquisition data failed";
    case kAdcStopFailed:
        return "stopping failed, or not available on this card";
    case kAdcNoBackend:
        return "no card selected (no backend object)";
    case kAdcNoReadBuffer:
        return "read buffer could not be allocated";
    case kAdcNoDevice:
        return "no device: card not found or not openable";
    case kAdcDataReadFailed:
        return "data read from the device failed";
    case kAdcRequestFailed:
        return "device control request failed";
    default:
        return "unknown status";
    }
}

const char* AdcStatusNameFor(int code, const char* operation) noexcept
{
    static const char* const lineOperations[] = {
        "WriteLSwitch", "ReadLSwitch", "WriteKey", "ReadKey",    "WritePwrMon",
        "ReadPwrMon",   "WriteLED",    "ReadLED",  "WriteRelay", "ReadRelay",
    };
    // The null test must precede strcmp, which needs valid strings. The match is exact and
    // case-sensitive: 105 with "ReadLED" gives the line text, while 105 with "adstop" falls
    // through to the general one.
    if (code == kAdcStopFailed && operation) {
        for (const char* line : lineOperations)
            if (std::strcmp(line, operation) == 0)
                return "reading or writing a line failed, or no such line on this card";
        if (std::strcmp(operation, "ADStop") == 0 || std::strcmp(operation, "ADStopAll") == 0)
            return "stopping failed";
    }
    return AdcStatusName(code);
}
