#include "AtChannel.h"

namespace adchost {

const char* AtStatusName(AtStatus status)
{
    switch (status) {
    case AtStatus::Completed:
        return "completed";
    case AtStatus::Timeout:
        return "timeout";
    case AtStatus::Hangup:
        return "hangup";
    case AtStatus::LineError:
        return "line error";
    case AtStatus::NotAnswering:
        return "not answering";
    case AtStatus::Cancelled:
        return "cancelled";
    case AtStatus::GivenUp:
        return "given up";
    }
    return "unknown";
}

}  // namespace adchost
