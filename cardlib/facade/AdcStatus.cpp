#include "AdcStatus.h"

const char* AdcStatusName(int code) noexcept
{
    switch (code) {
    case 0:
        return "success";
    case 101:
        return "no acquisition is running";
    case 102:
        return "temperature not available";
    case 103:
        return "configuring or starting the card failed";
    case 104:
        return "reading the acquisition data failed";
    case 105:
        return "stopping failed, or not available on this card";
    case 106:
        return "no card selected (no backend object)";
    case 201:
        return "read buffer could not be allocated";
    case 202:
        return "no device: card not found or not openable";
    case 203:
        return "data read from the device failed";
    case 204:
        return "device control request failed";
    default:
        return "unknown status";
    }
}
