#pragma once
// The one rule by which the session waits for the end of an acquisition: when
// to poll the card. The first acquisition of given settings is polled at once,
// then with pauses growing to 1 ms, so that its end is seen within about 1 ms at
// little cost. Repeated acquisitions of the same settings end after the same
// time: the rule learns it, sleeps until just before it, and polls closely
// around it; an end later than that is waited for as a first one is.
//
// Times are durations since the acquisition's start, as the caller measures
// them; the rule keeps no clock of its own, so it is tested with made-up times.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

namespace adccard::session {

class WaitingRule {
public:
    using Duration = std::chrono::nanoseconds;

    // Settings whose acquisitions take the same time.
    struct Key {
        long long length = 0;
        long long accumulations = 0;
        int trigger = 0;
        bool operator==(const Key& o) const
        {
            return length == o.length && accumulations == o.accumulations && trigger == o.trigger;
        }
    };

    // The pauses of a wait with nothing learned: from the first to the longest.
    static constexpr Duration kFirstPause = std::chrono::microseconds(20);
    static constexpr Duration kLongestPause = std::chrono::milliseconds(1);
    // The pause between the close polls around a learned end.
    static constexpr Duration kClosePause = std::chrono::microseconds(20);

    // One acquisition's wait.
    class Wait {
    public:
        // The pause before the first poll.
        Duration First() const;
        // The pause before the next poll, after one `since` the start said "not over".
        Duration Next(Duration since);
        // Whether a learned end told the pauses.
        bool Foreseen() const { return expected_.has_value(); }

    private:
        friend class WaitingRule;
        Key key_;
        std::optional<Duration> expected_;
        std::optional<Duration> lastNotOver_;
        Duration growing_{0};
    };

    Wait Begin(const Key& key) const;
    // The poll `since` the start said "over": what the wait teaches. A wait that
    // ended otherwise (stopped, failed) teaches nothing and is just dropped.
    void Ended(const Wait& wait, Duration since);

    // What the rule expects of acquisitions of `key`, for tests.
    std::optional<Duration> Expected(const Key& key) const;

    // How early before a learned end the rule wakes, and how long after it it
    // keeps polling closely, for an end learned as `expected`.
    static Duration Guard(Duration expected);
    static Duration Window(Duration expected);

private:
    struct Learned {
        Key key;
        Duration expected{0};
        unsigned late = 0;       // ends seen in a row past the window
        unsigned early = 0;      // ends in a row before the first poll
        std::uint64_t used = 0;  // for the least recently used to go
        bool valid = false;
    };
    Learned* Find(const Key& key);
    const Learned* Find(const Key& key) const;
    Learned& Place(const Key& key);

    std::array<Learned, 8> learned_{};
    std::uint64_t uses_ = 0;
};

}  // namespace adccard::session
