#pragma once
// Collects a phone's answer to one AT command, byte by byte as it arrives, and tells
// when the answer is over. An answer is over at the end of its final result line:
// "OK", "ERROR", "+CME ERROR: n" or "+CMS ERROR: n", each ended by CR or LF.
// Everything before that line (information text, an echo of the command, blank
// lines) belongs to the answer; nothing after its terminator does.

#include <cstddef>
#include <string>
#include <string_view>

namespace adchost {

// True when `line` (without its terminator) is a final result line.
bool IsFinalResultLine(std::string_view line);

class AtAnswer {
public:
    // Keeps at most `keep` bytes of the answer's text; bytes beyond are still
    // scanned for the final result line but dropped, so a babbling line cannot
    // make the host grow without bound.
    explicit AtAnswer(std::size_t keep = 64 * 1024);

    // Feeds the next bytes received. Returns how many of them belong to the answer:
    // all of them, or fewer when the final result line ends inside `bytes`.
    std::size_t Feed(std::string_view bytes);

    bool Complete() const { return complete_; }
    // The final result line (without its terminator) once Complete(), e.g. "OK".
    const std::string& FinalLine() const { return finalLine_; }
    // The answer as received so far (at most `keep` bytes), terminators included.
    const std::string& Text() const { return text_; }
    // True when bytes were dropped because the answer outgrew `keep`.
    bool Truncated() const { return truncated_; }

private:
    static constexpr std::size_t kLongestFinalLine = 64;

    void Append(char c);

    std::size_t keep_;
    std::string text_;
    std::string line_;
    std::string finalLine_;
    bool lineTooLong_ = false;
    bool complete_ = false;
    bool truncated_ = false;
    char endedBy_ = 0;
};

}  // namespace adchost
