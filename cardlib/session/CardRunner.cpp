/*
 * Runs each card call directly on the thread that asks, one at a time. The runner's own lock is
 * always taken first and the program's lock, where there is one, inside it; the card and the
 * closed flag are used under the first. Shutdown makes one last call, after which Run throws.
 */
#include "CardRunner.h"

#include "SessionError.h"

namespace adccard::session {

CardRunner::~CardRunner() = default;

namespace {

class InlineRunner final : public CardRunner {
public:
    InlineRunner(std::shared_ptr<SessionPlatform> platform, std::mutex* programLock)
        : platform_(std::move(platform)), programLock_(programLock)
    {
        card_.platform = &platform_->Platform();
    }

    // The deadline, the cancel question and the urgency are ignored: the call has ended by the
    // time Run returns.
    CardOutcome Run(const char* operation, CardCall call, Deadline&, const std::function<bool()>*,
                    bool) override
    {
        CardOutcome outcome;
        std::lock_guard<std::mutex> hold(lock_);
        // Tested under the lock, so a Run that waited behind Shutdown finds the session closed and
        // does not touch the card.
        if (closed_)
            throw SessionError(SessionError::kClosed, std::string(operation) + ": the session is closed");
        if (programLock_) {
            std::lock_guard<std::mutex> program(*programLock_);
            call(card_, outcome);
        } else {
            call(card_, outcome);
        }
        return outcome;
    }

    void Shutdown(CardCall call, std::chrono::milliseconds) override
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (closed_) return;
        // Set before the last call, so the runner counts as closed even if that call throws, and a
        // second Shutdown does nothing.
        closed_ = true;
        CardOutcome outcome;
        if (programLock_) {
            std::lock_guard<std::mutex> program(*programLock_);
            call(card_, outcome);
        } else {
            call(card_, outcome);
        }
    }

    std::optional<StuckRequest> Stuck() const override { return std::nullopt; }
    bool Inline() const override { return true; }

    // Takes the locks in the same order as Run. `change` must not call back into this runner, as
    // std::mutex cannot be locked twice by one thread.
    bool WithCardLock(const std::function<void()>& change) override
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (programLock_) {
            std::lock_guard<std::mutex> program(*programLock_);
            change();
        } else {
            change();
        }
        return true;
    }

private:
    // Declared before card_, so it is destroyed after it: the facade in card_ goes while its
    // platform still exists.
    std::shared_ptr<SessionPlatform> platform_;
    std::mutex* programLock_;
    std::mutex lock_;
    CardAccess card_;
    bool closed_ = false;
};

}  // namespace

std::unique_ptr<CardRunner> MakeInlineRunner(std::shared_ptr<SessionPlatform> platform,
                                             std::mutex* programLock)
{
    return std::make_unique<InlineRunner>(std::move(platform), programLock);
}

}  // namespace adccard::session
