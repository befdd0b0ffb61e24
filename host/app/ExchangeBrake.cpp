/*
 * Wraps a line and forwards commands to it while counting failures in a row; at the limit a latch
 * closes, and further commands are answered here without reaching the line until Release.
 */
#include "ExchangeBrake.h"

#include <cerrno>

namespace adchost {

ExchangeBrake::ExchangeBrake(AtChannel& line, std::function<void(const AtNotice&)> tell)
    : line_(line), tell_(std::move(tell))
{
}

void ExchangeBrake::Release()
{
    // Both are reset: with a count still at 3, even a hang-up next would close the latch again.
    inARow_ = 0;
    givenUp_ = false;
}

AtExchange ExchangeBrake::Exchange(std::string_view command)
{
    if (givenUp_) {
        ++commandsGivenUp_;
        AtExchange x;
        x.status = AtStatus::GivenUp;
        x.error = "given up: \"" + std::string(command) + "\" was not sent, after " +
                  std::to_string(kFailuresInARow) + " failed exchanges in a row";
        x.systemError = ECANCELED;
        return x;
    }
    AtExchange x = line_.Exchange(command);
    switch (x.status) {
    case AtStatus::Completed:
        inARow_ = 0;
        break;
    case AtStatus::Hangup:
    // The count neither grows nor resets, so two failures, a hang-up and one more failure still
    // make three.
    case AtStatus::Cancelled:
        // Each later exchange ends at once anyway, and says why.
        break;
    default:
        ++inARow_;
        break;
    }
    // The third failure keeps its own result; the fourth command is the first refused.
    if (inARow_ >= kFailuresInARow) {
        givenUp_ = true;
        if (tell_)
            tell_(
                {AtNotice::Kind::Trouble, std::to_string(kFailuresInARow) +
                                              " exchanges in a row failed: the panel's further commands are "
                                              "given up, unsent, until its next action"});
    }
    return x;
}

}  // namespace adchost
