#pragma once
// The one rule by which the session waits for the end of an acquisition: when
// to poll the card. The first acquisition of given settings is polled at once,
// then with pauses growing to 0.9 ms, so that its end is seen within 1 ms at
// little cost. Acquisitions of the same settings that end after the same time
// teach the rule when: it keeps the last four ends, each known to lie between
// the last poll that said "not over" and the one that said "over", and while
// three or more agree it sleeps until just before the time they share and polls closely
// around it. Ends that disagree (a held acquisition fired at any time, a card
// that changed) are waited for as a first one is, until they agree again.
//
// Times are durations since the acquisition's start, as the caller measures
// them: for each poll when it was sent and when its answer came back, since a
// poll through a driver takes its own time. The rule keeps no clock of its own,
// so it is tested with made-up times.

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

    // The pauses of a wait with nothing learned: from the first to the longest,
    // which with what a sleep overshoots still sees the end within 1 ms.
    static constexpr Duration kFirstPause = std::chrono::microseconds(20);
    static constexpr Duration kLongestPause = std::chrono::microseconds(900);
    // The pause between the close polls around a learned end.
    static constexpr Duration kClosePause = std::chrono::microseconds(20);

    // When a learned end is due: at `earliest` at the soonest, at `latest` at the
    // latest; a poll takes `poll` from its sending to its answer.
    struct Due {
        Duration earliest{0};
        Duration latest{0};
        Duration poll{0};
    };

    // One acquisition's wait.
    class Wait {
    public:
        // The pause before the first poll.
        Duration First() const;
        // The pause before the next poll, after one sent `sent` after the start
        // answered "not over" `answered` after it.
        Duration Next(Duration sent, Duration answered);
        // Whether a learned end told the pauses.
        bool Foreseen() const { return due_.has_value(); }

    private:
        friend class WaitingRule;
        Key key_;
        std::optional<Due> due_;
        std::optional<Duration> lastNotOver_;
        Duration growing_{0};
    };

    Wait Begin(const Key& key) const;
    // The poll sent `sent` after the start answered "over" `answered` after it:
    // what the wait teaches. A wait that ended otherwise (stopped, failed)
    // teaches nothing and is just dropped.
    void Ended(const Wait& wait, Duration sent, Duration answered);

    // When the rule expects an acquisition of `key` to end, where the ends it
    // learned agree.
    std::optional<Due> Expected(const Key& key) const;

    // How early before a learned end the rule wakes, and how long after its
    // latest it keeps polling closely.
    static Duration Guard(Duration expected);
    static Duration Window(Duration expected);

private:
    // An end seen: after `after`, at or before `by`, by a poll that took `poll`.
    struct Seen {
        Duration after{0};
        Duration by{0};
        Duration poll{0};
    };
    static constexpr std::size_t kKept = 4;
    struct Learned {
        Key key;
        std::array<Seen, kKept> seen{};
        std::size_t count = 0;   // ends kept, up to kKept
        std::size_t next = 0;    // where the next one goes
        std::uint64_t used = 0;  // for the least recently used to go
        bool valid = false;
    };
    static std::optional<Due> Agreed(const Learned& l);
    const Learned* Find(const Key& key) const;
    Learned& Place(const Key& key);

    std::array<Learned, 8> learned_{};
    std::uint64_t uses_ = 0;
};

}  // namespace adccard::session
