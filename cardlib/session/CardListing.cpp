/*
 * Looks for cards on a detached thread while the caller waits for it with a deadline and a cancel
 * question. The two meet only in a shared Look: the thread fills a listing of its own, then hands
 * it over under the Look's lock, sets the flag and notifies. Listed throws its errors, and
 * ListCards turns them into a SessionFault.
 */
#include "CardListing.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "AdcPlatform.h"
#include "CADIO.h"
#include "Deadline.h"
#include "SessionSystem.h"

namespace adccard {

namespace {

using session::Clock;

// What the looking thread and its caller share: the caller may leave first.
struct Look {
    std::unique_ptr<DeviceAccess> own;
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    CardListing listing;
};

void LookFor(const std::shared_ptr<Look>& look)
{
    // The reference into look->own stays valid because this thread holds its own share of the
    // Look.
    DeviceAccess& devices = look->own ? *look->own : AdcPlatform::System().Device();
    // Filled without the lock, so that a FindDevice that blocks does not keep the caller from its
    // deadline and cancel checks.
    CardListing found;
    char path[4096];
    for (unsigned index = 0; devices.FindDevice(kAdcCardInterface, index, path, sizeof path); ++index)
        found.cards.push_back({index, path, session::ServedBy(path), session::HolderOf(path)});
    // Read after the loop, so it is the reason for the FindDevice that returned false.
    found.failure = devices.LastFailure();
    std::lock_guard<std::mutex> hold(look->lock);
    look->listing = std::move(found);
    look->finished = true;
    look->done.notify_all();
}

CardListing Listed(const std::string& root, const CallControl& control)
{
    auto look = std::make_shared<Look>();
    if (!root.empty()) {
        std::string why;
        // Opened on the caller's thread before the look starts, so a folder that cannot be used is
        // refused at once with its reason.
        look->own = session::DeviceAccessIn(root, why);
        if (!look->own) throw SessionError(SessionError::kBadSpec, why);
    }
    // The lambda copies the shared_ptr: whichever side leaves last frees the Look.
    std::thread([look] { LookFor(look); }).detach();
    session::Deadline deadline(control.limit ? std::chrono::duration_cast<Clock::duration>(*control.limit)
                                             : Clock::duration(std::chrono::seconds(5)));
    std::unique_lock<std::mutex> lock(look->lock);
    // The flag is tested before the deadline, so a look that has finished is returned even if the
    // limit has passed by then.
    while (!look->finished) {
        if (deadline.Passed()) {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline.Limit()).count();
            throw SessionError(SessionError::kTimeout, "looking for cards" +
                                                           (root.empty() ? "" : " in " + root) +
                                                           " did not end within " + std::to_string(ms) +
                                                           " ms: the driver serving them does not answer");
        }
        if (control.cancelled) {
            // The caller's function runs without the lock, so it cannot hold up the looking
            // thread's handover. The look may finish meanwhile, hence the second test of finished:
            // a result already there wins over the cancel.
            lock.unlock();
            const bool cancel = control.cancelled();
            lock.lock();
            if (cancel && !look->finished)
                throw SessionError(SessionError::kInterrupted, "looking for cards was cancelled");
        }
        // Wakes without a notify too, to ask about the deadline and the cancel again; a spurious
        // wake only costs one more round.
        look->done.wait_until(lock, deadline.WakeAt(session::kAskEvery));
    }
    return std::move(look->listing);
}

}  // namespace

CardListing ListCards(const std::string& root, const CallControl& control, SessionFault& fault) noexcept
{
    try {
        return Listed(root, control);
    } catch (const SessionError& e) {
        fault.kind = e.kind();
        fault.message = e.what();
    } catch (const std::exception& e) {
        fault.kind = SessionError::kCardFailed;
        fault.message = std::string("looking for cards failed: ") + e.what();
    }
    return CardListing{};
}

}  // namespace adccard
