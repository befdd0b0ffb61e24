#include "SteadyCardClock.h"

#include <chrono>

namespace adccard {

namespace {

class Steady final : public CardClock {
public:
    std::uint64_t NowUs() override
    {
        const auto since = std::chrono::steady_clock::now().time_since_epoch();
        return static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(since).count());
    }
};

}  // namespace

CardClock& SteadyCardClock()
{
    static Steady clock;
    return clock;
}

}  // namespace adccard
