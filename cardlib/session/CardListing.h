#pragma once
/// \file
/// The cards a platform finds, as `adcctl list` and adc.list_cards() show them.
/// Looking is bounded by a time limit and can be cancelled: a device folder whose
/// driver has stopped answering holds the looking thread, never the caller (the
/// look is left behind, on a thread of its own, and ends when the driver does).

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "CardSession.h"
#include "DeviceAccess.h"
#include "SessionApi.h"
#include "SessionError.h"

namespace adccard {

/// One card found.
struct ListedCard {
    unsigned index = 0;    ///< as wdm:N names it
    std::string device;    ///< its device's path
    std::string servedBy;  ///< what serves it, for people ("driver in user space, process 812")
    long long holder = 0;  ///< the process holding it, where its driver names one; 0 otherwise
};

/// What a look for cards found.
struct CardListing {
    std::vector<ListedCard> cards;  ///< in the order the platform numbers them
    /// Why the look found no (more) card: kNotFound with the folder looked in
    /// once the cards end; another reason where the folder could not be read.
    DeviceAccess::Failure failure;
};

/// Looks for the WDM cards under `root` (a device folder; empty: where the
/// system's platform looks, ADC_DEVICE_ROOT or /dev/adc, or the setup API).
ADC_SESSION_API CardListing ListCards(const std::string& root, const CallControl& control,
                                      SessionFault& fault) noexcept;

/// Looks for the WDM cards under `root`; `control.limit` bounds the look (unset:
/// 5 s). Throws kTimeout past the limit, kInterrupted when cancelled, kBadSpec
/// for a folder on a system that finds cards otherwise.
inline CardListing ListCards(const std::string& root = {}, const CallControl& control = {})
{
    SessionFault fault;
    CardListing listing = ListCards(root, control, fault);
    fault.ThrowIfAny();
    return listing;
}

}  // namespace adccard
