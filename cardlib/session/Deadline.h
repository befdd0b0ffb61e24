#pragma once
// Time limits of calls in flight, which start again when the process was
// continued after a stop (NoteContinued), and the session's two clocks.

#include <chrono>
#include <cstdint>
#include <optional>

namespace adccard::session {

using Clock = std::chrono::steady_clock;

// For a SIGCONT handler: lock-free, async-signal-safe.
void NoteContinued() noexcept;

// UTC, ns since the epoch.
std::int64_t UtcNow() noexcept;

// How long a waiting call sleeps at most before it asks its caller's cancel
// again and looks at the limits.
inline constexpr std::chrono::milliseconds kAskEvery{20};

class Deadline {
public:
    // No limit.
    Deadline() = default;
    // A limit of `limit` from now; none where it is unset, zero or below.
    explicit Deadline(std::optional<Clock::duration> limit);

    bool Limited() const noexcept { return limited_; }
    Clock::duration Limit() const noexcept { return limit_; }
    // Whether the limit has passed; a limit the process was continued under
    // since it was last asked starts again from now.
    bool Passed();
    // When the limit passes, at the latest `cap` (where given) from now.
    Clock::time_point WakeAt(Clock::duration cap);

private:
    void Restart();

    bool limited_ = false;
    Clock::duration limit_{};
    Clock::time_point start_{};
    std::uint32_t continued_ = 0;
};

}  // namespace adccard::session
