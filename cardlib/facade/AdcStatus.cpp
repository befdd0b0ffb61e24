#include "AdcStatus.h"

#include "AdcCodes.h"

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
