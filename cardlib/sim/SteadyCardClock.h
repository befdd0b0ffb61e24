#pragma once
/// \file
/// The clock the simulated cards keep time by in a C++ program: the system's
/// monotonic clock, std::chrono::steady_clock (CLOCK_MONOTONIC on Linux, the
/// performance counter on Windows), in whole microseconds. A program sets what it
/// measures against the cards' timestamps (WdmCardModel::EndedAtUs and the like) by
/// reading this clock, or steady_clock itself.

#include <cstdint>

#include "AdcSimApi.h"
#include "CardClock.h"

namespace adccard {

/// The one steady clock every simulated card of the program uses unless given another.
ADC_SIM_API CardClock& SteadyCardClock();

}  // namespace adccard
