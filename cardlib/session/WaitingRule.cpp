#include "WaitingRule.h"

#include <algorithm>

namespace adccard::session {

namespace {

using Duration = WaitingRule::Duration;
using std::chrono::microseconds;

// Ends that miss each other by this much still agree: the start is timed on
// this side of the request that started the card.
Duration Slack(Duration end) { return microseconds(100) + end / 200; }

// One end, or two, may agree by chance; three in a row that do are a rule.
constexpr std::size_t kAgreeing = 3;

}  // namespace

Duration WaitingRule::Guard(Duration expected) { return microseconds(150) + expected / 1000; }

Duration WaitingRule::Window(Duration expected)
{
    return std::max<Duration>(microseconds(500), expected / 32);
}

// Early enough that the first poll reaches the card before the end.
Duration WaitingRule::Wait::First() const
{
    if (!due_) return Duration::zero();
    return std::max(Duration::zero(), due_->earliest - Guard(due_->earliest) - due_->poll);
}

Duration WaitingRule::Wait::Next(Duration sent, Duration answered)
{
    // The card answered "not over" at some moment after the poll was sent.
    lastNotOver_ = sent;
    if (due_ && answered < due_->latest + Window(due_->latest)) return kClosePause;
    growing_ = growing_ == Duration::zero() ? kFirstPause : std::min(growing_ * 2, kLongestPause);
    return growing_;
}

WaitingRule::Wait WaitingRule::Begin(const Key& key) const
{
    Wait wait;
    wait.key_ = key;
    if (const Learned* l = Find(key)) wait.due_ = Agreed(*l);
    return wait;
}

void WaitingRule::Ended(const Wait& wait, Duration sent, Duration answered)
{
    Learned& l = Place(wait.key_);
    // Over at the first poll: when it ended before it is not known.
    l.seen[l.next] = Seen{wait.lastNotOver_.value_or(Duration::zero()), answered, answered - sent};
    l.next = (l.next + 1) % kKept;
    l.count = std::min(l.count + 1, kKept);
}

std::optional<WaitingRule::Due> WaitingRule::Agreed(const Learned& l)
{
    if (l.count < kAgreeing) return std::nullopt;
    Due due{Duration::zero(), Duration::max(), Duration::zero()};
    for (std::size_t i = 0; i < l.count; ++i) {
        due.earliest = std::max(due.earliest, l.seen[i].after);
        due.latest = std::min(due.latest, l.seen[i].by);
        due.poll = std::max(due.poll, l.seen[i].poll);
    }
    if (due.earliest > due.latest + Slack(due.latest)) return std::nullopt;
    due.latest = std::max(due.latest, due.earliest);
    return due;
}

std::optional<WaitingRule::Due> WaitingRule::Expected(const Key& key) const
{
    const Learned* l = Find(key);
    return l ? Agreed(*l) : std::nullopt;
}

const WaitingRule::Learned* WaitingRule::Find(const Key& key) const
{
    for (const Learned& l : learned_)
        if (l.valid && l.key == key) return &l;
    return nullptr;
}

WaitingRule::Learned& WaitingRule::Place(const Key& key)
{
    auto l = std::find_if(learned_.begin(), learned_.end(),
                          [&](const Learned& x) { return x.valid && x.key == key; });
    if (l == learned_.end()) {
        l = std::min_element(learned_.begin(), learned_.end(), [](const Learned& a, const Learned& b) {
            return a.valid != b.valid ? !a.valid : a.used < b.used;
        });
        *l = Learned{};
        l->key = key;
        l->valid = true;
    }
    l->used = ++uses_;
    return *l;
}

}  // namespace adccard::session
