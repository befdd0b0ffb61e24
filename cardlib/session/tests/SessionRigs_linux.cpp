/*
 * Serves the card from a driver process that the rig owns, and lists the rigs for Linux. Spec
 * points the session at the driver's directory, while World talks to the driver directly and
 * leaves the session out. Where the driver cannot run, Unavailable gives the reason and the
 * fixture skips the test.
 */
#include <sys/wait.h>

#include "DriverProcess.h"
#include "SessionRig.h"

namespace adccardtest {

namespace {

class DriverRig final : public SessionRig {
public:
    DriverRig() : driver_(Options()) {}
    ~DriverRig() override
    {
        if (driver_.Running()) driver_.Stop();
    }
    std::string Unavailable() const override { return driver_.Unavailable() ? driver_.Why() : std::string(); }
    adccard::CardSpec Spec() const override { return adccard::ParseCardSpec("dir:" + driver_.Root()); }
    bool World(adccard::CardSession&, const std::string& commands) override
    {
        std::string answer;
        const bool understood = driver_.World(commands, &answer);
        if (!understood) ADD_FAILURE() << "the driver refused " << commands << ": " << answer;
        return understood;
    }
    bool ThroughADriver() const override { return true; }

private:
    // Static because it runs in the constructor's initializer, before driver_ exists. The seed
    // must be kSeed, from which the tests compute the expected data.
    static adccard::DriverProcess::Options Options()
    {
        adccard::DriverProcess::Options o;
        o.seed = kSeed;
        return o;
    }
    adccard::DriverProcess driver_;
};

std::unique_ptr<SessionRig> MakeDriverRig() { return std::make_unique<DriverRig>(); }

}  // namespace

std::vector<RigKind> SessionRigs()
{
    return {{"InProcess", MakeInProcessRig}, {"ThroughTheDriver", MakeDriverRig}};
}

}  // namespace adccardtest
