#pragma once
// Finds a phone's echo of one command in the bytes that arrive after the command
// was written. A phone with echo on sends the command line back (the command and
// its CR) before it answers; whatever comes before that echo is an earlier
// command's late answer and belongs to no one.
//
// The echo counts only at the start of a line: at the start of the stream or
// right behind a CR or LF.

#include <cstddef>
#include <string>
#include <string_view>

namespace adchost {

class AtEcho {
public:
    explicit AtEcho(std::string_view command);

    // Feeds the next bytes received. Returns how many of them lie before the end of
    // the echo (all of them while it has not been seen); once Found(), the rest of
    // `bytes` is the answer.
    std::size_t Feed(std::string_view bytes);
    bool Found() const { return found_; }

private:
    std::string echo_;     // the command and its CR
    std::string pending_;  // the tail that may still begin the echo
    bool atLineStart_ = true;
    bool found_ = false;
};

// Drops the echo of a command at the very start of its answer, for a phone that
// echoes although the host never saw its echo turned on (ATE1 answered late, or
// not at all): the echo holds the command's own text, whose digits would otherwise
// be read as part of the answer.
class AtLeadingEcho {
public:
    explicit AtLeadingEcho(std::string_view command);

    // Feeds the next bytes received; returns those that belong to the answer (valid
    // until the next call). Bytes that may still be the echo are held back until
    // that is decided.
    std::string_view Feed(std::string_view bytes);
    // True once the echo was found and dropped.
    bool Dropped() const { return decided_ && held_.size() == echo_.size(); }

private:
    std::string echo_;  // the command and its CR
    std::string held_;
    std::string released_;  // what was held, and the bytes behind it
    bool decided_ = false;
};

}  // namespace adchost
