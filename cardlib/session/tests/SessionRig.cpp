/*
 * Gives the tests a simulated card inside their own process, and the two helpers that judge
 * results on any rig. Commands reach the card through the session, which lends it to a callback,
 * while expected data are computed point by point from the seed, so the seed in the spec and the
 * one passed to the check must agree.
 */
#include "SessionRig.h"

#include <thread>

#include "SimWdmCard.h"
#include "StringSink.h"
#include "WdmCardModel.h"
#include "WdmCardWorld.h"

namespace adccardtest {

namespace {

class InProcessRig final : public SessionRig {
public:
    adccard::CardSpec Spec() const override
    {
        return adccard::ParseCardSpec("sim:wdm?seed=" + std::to_string(kSeed));
    }
    bool World(adccard::CardSession& session, const std::string& commands) override
    {
        bool understood = false;
        std::string reply;
        session.WithSimulatedCard([&](adccard::SimulatedCard& card) {
            // This object lasts for one call, so what a command such as hold sets must stay in the
            // card's core.
            adccard::WdmCardWorld world(card.wdm->Model().Core());
            adccard::StringSink sink(reply);
            understood = world.Command(commands.data(), commands.size(), sink);
        });
        if (!understood) ADD_FAILURE() << "the world side refused " << commands << ": " << reply;
        return understood;
    }
    bool ThroughADriver() const override { return false; }
};

}  // namespace

std::unique_ptr<SessionRig> MakeInProcessRig() { return std::make_unique<InProcessRig>(); }

void ExpectWdmTruth(const adccard::Acquisition& record, std::uint32_t seed, long long length,
                    long long accumulations)
{
    ASSERT_TRUE(record.ok) << record.why;
    ASSERT_EQ(length, record.points);
    // Two words belong to each point, so 512 points make 1024 words.
    ASSERT_EQ(std::size_t(length) * 2, record.WordCount());
    for (long long i = 0; i < length; ++i) {
        std::uint32_t w1 = 0, w2 = 0;
        WdmCardModel::Point(seed, std::uint32_t(i), std::uint32_t(accumulations), w1, w2);
        if (record.Word1()[i] != w1 || record.Word2()[i] != w2) {
            ADD_FAILURE() << "point " << i << " of acquisition " << record.number << " (" << length << " x "
                          << accumulations << ") is not the card's";
            // One wrong point is enough; going on could report every point of the record.
            return;
        }
    }
}

bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    // The condition is asked before the clock, so it gets at least one chance even with a limit of
    // zero.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace adccardtest
