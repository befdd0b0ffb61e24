#pragma once
/// \file
/// The time of a simulated card's acquisitions, the same on every card: with a
/// duration set, an acquisition started (and not held) ends that long after its
/// start; and the card remembers when its last acquisition ended. Freestanding,
/// like the WDM card's core, which keeps one too.

#include <stdint.h>

#include "CardClock.h"

namespace adccard {

/// When a card's running acquisition ends by time, and when the last one ended.
/// The card says when an acquisition starts, is held, stops and ends; the timer
/// says when the running one's time is up.
class AcquisitionTimer {
public:
    /// `clock` must outlive the timer; null: no acquisition ends by time.
    explicit AcquisitionTimer(CardClock* clock = nullptr) : clock_(clock) {}

    /// See the constructor.
    void SetClock(CardClock* clock) { clock_ = clock; }
    /// Whether there is a clock to time acquisitions by.
    bool HasClock() const { return clock_ != nullptr; }
    /// Acquisitions started from now on end `us` microseconds after their start;
    /// 0: not by time.
    void SetDurationUs(uint64_t us) { durationUs_ = us; }
    /// The duration set.
    uint64_t DurationUs() const { return durationUs_; }

    /// An acquisition starts; a held one (`held`) ends by no time.
    void Start(bool held)
    {
        timed_ = !held && durationUs_ > 0 && clock_;
        if (timed_) endsAtUs_ = clock_->NowUs() + durationUs_;
    }
    /// The running acquisition ends by time no longer: it is held, or stopped.
    void Untime() { timed_ = false; }
    /// Whether the running acquisition ends by time (and so not by polls).
    bool Timed() const { return timed_; }
    /// Whether the running acquisition's time is up.
    bool Due() const { return timed_ && clock_->NowUs() >= endsAtUs_; }
    /// The running acquisition ends: at its time if timed, else now.
    void End()
    {
        endedAtUs_ = timed_ ? endsAtUs_ : clock_ ? clock_->NowUs() : 0;
        timed_ = false;
    }
    /// When the last acquisition ended (0: none yet, or no clock), the running
    /// one included once its time is up.
    uint64_t EndedAtUs() const { return Due() ? endsAtUs_ : endedAtUs_; }

    /// No duration, nothing running nor ended; the clock stays.
    void Reset() { *this = AcquisitionTimer(clock_); }

private:
    CardClock* clock_;
    uint64_t durationUs_ = 0;
    uint64_t endsAtUs_ = 0;
    uint64_t endedAtUs_ = 0;
    bool timed_ = false;
};

}  // namespace adccard
