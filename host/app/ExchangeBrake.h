#pragma once
// Gives up what the panel is doing once the phone has failed too many exchanges in
// a row, so that a phone that takes the line's checks but no command costs a few
// time limits, not one per command: after kFailuresInARow failures (a hang-up or
// the host closing aside, which end every later exchange at once anyway) every
// further exchange fails at once, unsent (AtStatus::GivenUp), until Release, which
// the host calls at each new action of the panel's (showing it, closing it, a
// person's input).

#include <functional>
#include <string>
#include <string_view>

#include "AtChannel.h"

namespace adchost {

class ExchangeBrake final : public AtChannel {
public:
    static constexpr int kFailuresInARow = 3;

    // `line` must outlive the brake. `tell` is told when the brake gives up.
    ExchangeBrake(AtChannel& line, std::function<void(const AtNotice&)> tell);

    AtExchange Exchange(std::string_view command) override;
    void SetWaitService(WaitService service) override { line_.SetWaitService(std::move(service)); }

    // A new action: the line is tried again.
    void Release();
    bool GivenUp() const { return givenUp_; }
    // Commands not sent because the brake had given up, since the binding.
    int CommandsGivenUp() const { return commandsGivenUp_; }

private:
    AtChannel& line_;
    std::function<void(const AtNotice&)> tell_;
    int inARow_ = 0;
    bool givenUp_ = false;
    int commandsGivenUp_ = 0;
};

}  // namespace adchost
