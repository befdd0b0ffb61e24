#pragma once
// The answer to one AT command, taken line by line as the lines arrive (AtLines).
//
// An answer is over at its final result line: "OK", "ERROR", "+CME ERROR: n" or
// "+CMS ERROR: n". The lines before it belong to the answer, but for:
// - the command's echo: the line that repeats the command, wherever it stands.
//   Whatever came before it is an earlier command's and is dropped. With the echo
//   required (the phone echoes), nothing is the answer before the echo;
// - another command's echo: a line that begins with "AT" (either case). The
//   answer behind it, up to its final line, is that command's and is dropped;
// - unsolicited lines, which the line's owner takes out before (AtUnsolicited).
// Nothing after the final line belongs to the answer.

#include <cstddef>
#include <string>
#include <string_view>

#include "AtLines.h"

namespace adchost {

// True when `line` (without its terminator) is a final result line.
bool IsFinalResultLine(std::string_view line);
// True when `line` is a command line as a phone echoes it: it begins with "AT".
bool IsCommandLine(std::string_view line);
// True when `line` repeats `command` (blanks around either aside).
bool IsEchoOf(std::string_view line, std::string_view command);

class AtReply {
public:
    // What a line was taken as.
    enum class Taken {
        Answer,   // a line of the answer
        Echo,     // the command's own echo
        Dropped,  // before the echo, another command's echo or answer, or after the end
        Final,    // the final result line: the answer is over
    };

    // Keeps at most `keep` bytes of the answer's text: the latest lines, so that
    // the lines before the final one survive a phone that babbles. `command` must
    // outlive the reply.
    AtReply(std::string_view command, bool echoRequired, std::size_t keep = 64 * 1024);

    Taken Take(const AtLine& line);

    bool Complete() const { return complete_; }
    const std::string& FinalLine() const { return finalLine_; }
    bool EchoSeen() const { return echoSeen_; }
    // Final result lines that came while the echo was required and not yet seen:
    // answers the phone gave without echoing (its echo lost, or earlier commands').
    int FinalsWithoutEcho() const { return finalsWithoutEcho_; }
    // The final result lines still to come while the answer is not over: its own,
    // and another command's whose answer it is in the middle of.
    int FinalsOwed() const { return complete_ ? 0 : state_ == State::OtherCommand ? 2 : 1; }
    // The answer's lines as received, terminators included; `partial` (the line
    // under way) is added when the answer is not over and has begun.
    std::string Text(std::string_view partial = {}) const;
    // The same text, handed over: the reply is done with.
    std::string ReleaseText();
    // True when lines were dropped because the answer outgrew `keep`.
    bool Truncated() const { return truncated_ || text_.size() > keep_; }

private:
    enum class State { BeforeEcho, Answer, OtherCommand, Done };

    void Keep(const AtLine& line);
    void Forget();
    // Where the latest whole lines that fit in `keep` begin.
    std::size_t KeptFrom() const;

    std::string_view command_;
    bool echoRequired_;
    std::size_t keep_;
    State state_;
    std::string text_;  // the lines kept, as received
    bool truncated_ = false;
    bool complete_ = false;
    bool echoSeen_ = false;
    int finalsWithoutEcho_ = 0;
    std::string finalLine_;
};

}  // namespace adchost
