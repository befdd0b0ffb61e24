#pragma once
// Where a Card's calls into the card library run, one at a time and in order.
//
// On a simulated platform they run on the calling thread, under the simulators'
// lock: nothing there can block for long. On the system's platform they run on a
// thread of the Card's own, which owns the CADC object: a request the driver
// never answers then holds that thread in the system, while the caller gives up
// at its time limit or on Ctrl-C. Every caller waits with the interpreter lock
// released; nothing here calls into Python.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "AdcTypes.h"
#include "CADC.h"
#include "DeviceAccess.h"

class AdcPlatform;

namespace adcpython {

// What a call gives back: its status (0 or a status code) and its answer.
struct Outcome {
    int status = 0;
    unsigned long long value = 0;
    float celsius = 0;
    long long delivered = 0;
    // Data read on the Card's own thread, which must not write into memory a
    // caller that gave up may have let go.
    std::vector<adc_ulong> row1, row2;
    // Why the device could not be found or opened, after a failing call.
    std::optional<DeviceAccess::Failure> failure;
};

struct Job {
    std::function<void(CADC&, Outcome&, const std::atomic<bool>& cancelled)> call;
    Outcome outcome;
    bool done = false;                   // guarded by the worker's lock
    std::atomic<bool> cancelled{false};  // the caller gave up: end a poll, skip a queued call
};

class CardWorker {
public:
    using Clock = std::chrono::steady_clock;
    virtual ~CardWorker() = default;
    // The calls run on the caller's thread (a simulated platform).
    virtual bool Inline() const = 0;
    virtual void Submit(const std::shared_ptr<Job>& job) = 0;
    // True once `job` has run (or was skipped); false when `until` came first.
    virtual bool WaitFor(Job& job, Clock::time_point until) = 0;
    // Inline workers only: runs `call(context, adc, outcome)` here, unless the
    // lock is not had by `until` (false).
    virtual bool RunHere(void (*call)(void*, CADC&, Outcome&), void* context, Outcome& outcome,
                         Clock::time_point until) = 0;
};

// `shared` is the lock every user of the same simulated world takes.
std::unique_ptr<CardWorker> InlineWorker(AdcPlatform& platform, std::timed_mutex& shared, int cardType);
// A thread of its own; a destructor that finds it held by the driver lets it go
// and leaves it to end when the driver answers (or with the process).
std::unique_ptr<CardWorker> ThreadWorker(AdcPlatform& platform, int cardType);

}  // namespace adcpython
