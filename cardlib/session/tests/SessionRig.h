#pragma once
// A card for the session's tests to open, on each platform the session serves
// it through: the in-process simulated WDM card, and (on Linux) the same card
// behind adc-card-driverd. The world side is told in the driver's text commands
// ("hold", "fire", "refuse-reads on"), which the in-process card reads with the
// same parser; the card's data come from the rig's seed.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CardSession.h"

namespace adccardtest {

class SessionRig {
public:
    virtual ~SessionRig() = default;
    // Why the rig cannot run here (FUSE unusable); empty when it can.
    virtual std::string Unavailable() const { return {}; }
    virtual adccard::CardSpec Spec() const = 0;
    // Carries out world-side commands; false when the card refused one.
    virtual bool World(adccard::CardSession& session, const std::string& commands) = 0;
    // Whether requests go through the system to a driver in another process.
    virtual bool ThroughADriver() const = 0;

    static constexpr std::uint32_t kSeed = 7;
};

struct RigKind {
    const char* name;
    std::unique_ptr<SessionRig> (*make)();
};

// Every platform this system's build serves the card through.
std::vector<RigKind> SessionRigs();
std::unique_ptr<SessionRig> MakeInProcessRig();

// Word 1 and 2 of every point are the simulated WDM card's truth for the settings.
void ExpectWdmTruth(const adccard::Acquisition& record, std::uint32_t seed, long long length,
                    long long accumulations);

// Waits until `done` holds, asking every few milliseconds; false after `limit`.
bool Eventually(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace adccardtest
