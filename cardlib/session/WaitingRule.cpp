#include "WaitingRule.h"

#include <algorithm>

namespace adccard::session {

namespace {

using Duration = WaitingRule::Duration;
using std::chrono::microseconds;

// An end seen between two polls this close is known to within half of it.
constexpr Duration kPrecise = microseconds(250);
// Ends past the window this many times in a row: the acquisitions now take that long.
constexpr unsigned kRelearnAfter = 3;

}  // namespace

Duration WaitingRule::Guard(Duration expected) { return microseconds(150) + expected / 1000; }

Duration WaitingRule::Window(Duration expected)
{
    return std::max<Duration>(microseconds(500), expected / 32);
}

Duration WaitingRule::Wait::First() const
{
    if (!expected_) return Duration::zero();
    return std::max(Duration::zero(), *expected_ - Guard(*expected_));
}

Duration WaitingRule::Wait::Next(Duration since)
{
    lastNotOver_ = since;
    if (expected_ && since < *expected_ + Window(*expected_)) return kClosePause;
    growing_ = growing_ == Duration::zero() ? kFirstPause : std::min(growing_ * 2, kLongestPause);
    return growing_;
}

WaitingRule::Wait WaitingRule::Begin(const Key& key) const
{
    Wait wait;
    wait.key_ = key;
    if (const Learned* l = Find(key)) wait.expected_ = l->expected;
    return wait;
}

void WaitingRule::Ended(const Wait& wait, Duration since)
{
    Learned& l = Place(wait.key_);
    const bool known = wait.expected_.has_value();
    if (!wait.lastNotOver_) {
        // Over at the first poll: it ended before the rule woke, by how much is not
        // known. Each such end in a row moves the wake twice as far earlier.
        l.late = 0;
        if (!known) {
            l.expected = since;
            return;
        }
        l.early = std::min(l.early + 1, 16u);
        const Duration step = Guard(*wait.expected_) * (1 << l.early);
        l.expected = std::max(Duration::zero(), std::min(*wait.expected_ - step, since));
        return;
    }
    l.early = 0;
    const Duration bracket = since - *wait.lastNotOver_;
    const Duration estimate = since - bracket / 2;
    if (bracket <= kPrecise) {
        // Earlier ends are taken at once (a late wake costs latency), later ones step by step.
        l.expected = !known || estimate < *wait.expected_
                         ? estimate
                         : *wait.expected_ + (estimate - *wait.expected_) / 4;
        l.late = 0;
        return;
    }
    // Seen only between two long pauses: an end that came late, or a first one.
    if (!known || ++l.late >= kRelearnAfter) {
        l.expected = estimate;
        l.late = 0;
    }
}

std::optional<Duration> WaitingRule::Expected(const Key& key) const
{
    const Learned* l = Find(key);
    return l ? std::optional<Duration>(l->expected) : std::nullopt;
}

WaitingRule::Learned* WaitingRule::Find(const Key& key)
{
    for (Learned& l : learned_)
        if (l.valid && l.key == key) return &l;
    return nullptr;
}

const WaitingRule::Learned* WaitingRule::Find(const Key& key) const
{
    for (const Learned& l : learned_)
        if (l.valid && l.key == key) return &l;
    return nullptr;
}

WaitingRule::Learned& WaitingRule::Place(const Key& key)
{
    Learned* l = Find(key);
    if (!l) {
        l = &*std::min_element(learned_.begin(), learned_.end(), [](const Learned& a, const Learned& b) {
            return a.valid != b.valid ? !a.valid : a.used < b.used;
        });
        *l = Learned{key, Duration::zero(), 0, 0, 0, true};
    }
    l->used = ++uses_;
    return *l;
}

}  // namespace adccard::session
