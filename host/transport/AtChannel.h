#pragma once
// The connection to a phone as the host's send-and-answer function sees it: one AT
// command out, one answer back. Implementations block until the exchange is over
// and report by status; nothing is thrown.

#include <string>
#include <string_view>

namespace adchost {

enum class AtStatus {
    Completed,  // an answer ending in a final result line arrived (its text may say ERROR)
    Timeout,    // no final result line within the exchange's time
    Hangup,     // the other end went away
    LineError,  // the line itself failed (not open, I/O error)
};

// Text for people, e.g. "timeout".
const char* AtStatusName(AtStatus status);

struct AtExchange {
    AtStatus status = AtStatus::LineError;
    std::string answer;   // what arrived, also when the exchange failed
    std::string error;    // for a failed exchange: what went wrong, for a person
    int systemError = 0;  // for a failed exchange: the errno value that fits it best
};

class AtChannel {
public:
    virtual ~AtChannel() = default;
    // Sends `command` (without terminator) and waits for the answer.
    virtual AtExchange Exchange(std::string_view command) = 0;
};

}  // namespace adchost
