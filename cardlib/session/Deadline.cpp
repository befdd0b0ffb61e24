#include "Deadline.h"

#include <atomic>

namespace adccard::session {

namespace {

// Only ever compared for a change, so that it may wrap.
std::atomic<std::uint32_t> continuedCount{0};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "NoteContinued must stay async-signal-safe");

}  // namespace

void NoteContinued() noexcept { continuedCount.fetch_add(1, std::memory_order_relaxed); }

std::int64_t UtcNow() noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Deadline::Deadline(std::optional<Clock::duration> limit)
    : limited_(limit && *limit > Clock::duration::zero()),
      limit_(limit ? *limit : Clock::duration{}),
      // No limit needs no clock: reading it costs as much as a short call.
      start_(limited_ ? Clock::now() : Clock::time_point{}),
      continued_(continuedCount.load(std::memory_order_relaxed))
{
}

void Deadline::Restart()
{
    const std::uint32_t now = continuedCount.load(std::memory_order_relaxed);
    if (now == continued_) return;
    continued_ = now;
    start_ = Clock::now();
}

bool Deadline::Passed()
{
    if (!limited_) return false;
    Restart();
    return Clock::now() - start_ >= limit_;
}

Clock::time_point Deadline::WakeAt(Clock::duration cap)
{
    const Clock::time_point capped = Clock::now() + cap;
    if (!limited_) return capped;
    Restart();
    return std::min(capped, start_ + limit_);
}

}  // namespace adccard::session
