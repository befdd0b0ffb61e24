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

}  // namespace adchost
