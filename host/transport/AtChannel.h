#pragma once
// The connection to a phone as the host's send-and-answer function sees it: one AT
// command out, one answer back. Implementations block until the exchange is over
// and report by status; nothing is thrown.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace adchost {

enum class AtStatus {
    Completed,  // an answer ending in a final result line arrived (its text may say ERROR)
    Timeout,    // no final result line within the exchange's time
    Hangup,     // the other end went away
    LineError,  // the line itself failed (not open, I/O error)
    // The phone left an earlier command unanswered and does not answer a check of
    // the line now: the command was not sent.
    NotAnswering,
    Cancelled,  // the host gave the exchange up (it is closing); nothing more is waited for
    // Too many exchanges in a row failed: the host gave up the rest of what it was
    // doing, and the command was not sent.
    GivenUp,
};

// Text for people, e.g. "timeout".
const char* AtStatusName(AtStatus status);

struct AtExchange {
    AtStatus status = AtStatus::LineError;
    std::string answer;   // what arrived, also when the exchange failed
    std::string error;    // for a failed exchange: what went wrong, for a person
    int systemError = 0;  // for a failed exchange: the errno value that fits it best
};

// What the line tells besides the answers, for the host's status lines.
struct AtNotice {
    enum class Kind {
        Unsolicited,  // a line the phone sent of its own accord
        Progress,     // what the line is waiting for, during a long wait
        Trouble,      // what went wrong with the phone, beyond one exchange
    };
    Kind kind = Kind::Progress;
    std::string text;  // as the phone sent it, for an unsolicited line
};

// What a blocking exchange lets run while it waits for the phone: the host's own
// event loop, so that its window keeps drawing and reacting.
struct WaitService {
    // Runs the host's pending work. False: the host is closing; the exchange in
    // progress and every later one end at once as Cancelled.
    std::function<bool()> run;
    int fd = -1;  // readable when the host has work waiting (its display connection); -1: none
    std::chrono::milliseconds interval{20};  // `run` runs at least this often while waiting
};

class AtChannel {
public:
    virtual ~AtChannel() = default;
    // Sends `command` (without terminator) and waits for the answer.
    virtual AtExchange Exchange(std::string_view command) = 0;
    // Installs what runs while an exchange waits (an empty `run`: nothing). A
    // channel that never waits may ignore it.
    virtual void SetWaitService(WaitService service) { (void)service; }
    // Installs who is told the line's notices (empty: nobody). They are told on
    // the thread of the exchange, while it runs.
    virtual void SetNoticeListener(std::function<void(const AtNotice&)> listener) { (void)listener; }
};

}  // namespace adchost
