#pragma once
// How a session's calls reach its card. Every call is a function of the card
// (CardAccess) that writes what it learns into its own CardOutcome and uses
// nothing of its caller's: on a card thread a call the caller gave up on may
// still run, and must find nothing of the caller's left to write into.
//
// InlineRunner: on the caller's thread, under the card lock (and the program's
// lock, where it lent one): the in-process simulated cards and the port cards,
// whose calls never block. CardThread: on a thread of the session's own, so that
// a request the driver never answers holds no caller (device platforms).

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CADC.h"
#include "Deadline.h"
#include "DeviceAccess.h"
#include "SessionPlatform.h"

namespace adccard::session {

// The card as a call finds it: the facade (none before the card was taken).
struct CardAccess {
    AdcPlatform* platform = nullptr;
    std::unique_ptr<CADC> adc;
};

// What a call learned.
struct CardOutcome {
    int status = 0;
    long long value = 0;
    float celsius = NAN;
    long long points = 0;
    std::vector<adc_ulong> words;
    // Held apart: a Failure is more than a kilobyte, and every call makes an
    // outcome while few fail.
    std::unique_ptr<DeviceAccess::Failure> failure;
};

using CardCall = std::function<void(CardAccess&, CardOutcome&)>;

// A request that has not returned.
struct StuckRequest {
    std::string operation;
    Clock::time_point since;
};

class CardRunner {
public:
    virtual ~CardRunner();

    // Runs `call`: done, or throws SessionError kTimeout (the deadline passed),
    // kInterrupted (the cancel asked), kStuck (an earlier call has not
    // returned), kClosed. `urgent` goes before the calls waiting.
    virtual CardOutcome Run(const char* operation, CardCall call, Deadline& deadline,
                            const std::function<bool()>* cancelled, bool urgent = false) = 0;
    // The last call of the session: `call` runs (after the call in progress),
    // every later Run throws kClosed; waits at most `grace` for it and leaves it
    // behind after that.
    virtual void Shutdown(CardCall call, std::chrono::milliseconds grace) = 0;
    // A call that has not returned, where one is left behind.
    virtual std::optional<StuckRequest> Stuck() const = 0;
    // Whether calls run on the caller's thread (which may then hand the card
    // its own memory to write into).
    virtual bool Inline() const = 0;
    // Runs `change` under the card lock; false where calls run elsewhere.
    virtual bool WithCardLock(const std::function<void()>& change) = 0;
};

std::unique_ptr<CardRunner> MakeInlineRunner(std::shared_ptr<SessionPlatform> platform,
                                             std::mutex* programLock);
// `changed` is called (on the card thread) when a call left behind returns.
std::unique_ptr<CardRunner> MakeCardThread(std::shared_ptr<SessionPlatform> platform,
                                           std::function<void()> changed);

}  // namespace adccard::session
