#pragma once
// What an adc.Card runs on: a simulator object of adc.sim (adc.sim.Platform in
// Python), or the system's own platform when the Card is given none.
//
// The interpreter lock alone keeps the binding's C++ objects apart, except while a
// Card waits: it polls with the lock released, and meanwhile another thread may
// drive the same simulated card's world side, or another Card on it. Every call
// into a simulator object therefore holds SimLock(); a Card on the system's
// platform runs its calls on a thread of its own instead (CardWorker.h), so that
// a slow device stalls no one else. Nothing calls into Python while holding one of these locks: a thread
// that holds the interpreter lock may be waiting for it.

#include <mutex>

class AdcPlatform;

namespace adcpython {

class Platform {
public:
    virtual ~Platform();
    virtual AdcPlatform& Get() = 0;
};

std::timed_mutex& SimLock();

// Holds SimLock() for its lifetime.
class SimGuard {
public:
    SimGuard() : guard_(SimLock()) {}

private:
    std::lock_guard<std::timed_mutex> guard_;
};

}  // namespace adcpython
