/*
 * Cuts the incoming bytes into lines and tests each one at its terminator. The kept text and the
 * line buffer have separate limits, so the end is still recognised after the text is full.
 */
#include "AtAnswer.h"

namespace adchost {

namespace {

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

bool IsFinalResultLine(std::string_view line)
{
    if (line == "OK" || line == "ERROR") return true;
    for (std::string_view code : {std::string_view("+CME ERROR"), std::string_view("+CMS ERROR")}) {
        if (line == code) return true;
        // The colon is required: "+CME ERROR: 10" matches, "+CME ERRORS" does not.
        if (StartsWith(line, code) && line.size() > code.size() && line[code.size()] == ':') return true;
    }
    return false;
}

AtAnswer::AtAnswer(std::size_t keep) : keep_(keep) {}

void AtAnswer::Append(char c)
{
    if (text_.size() < keep_)
        text_.push_back(c);
    else
        truncated_ = true;
}

std::size_t AtAnswer::Feed(std::string_view bytes)
{
    std::size_t used = 0;
    for (char c : bytes) {
        // The LF may arrive in a later call than its CR; clearing endedBy_ lets only one through.
        if (complete_) {
            // A CR LF pair ends the final line as one terminator.
            if (endedBy_ == '\r' && c == '\n') {
                Append(c);
                ++used;
                endedBy_ = 0;
            }
            break;
        }
        Append(c);
        ++used;
        if (c == '\r' || c == '\n') {
            // An overlong line is stored only in part, and that part must not pass for a final
            // result.
            if (!lineTooLong_ && IsFinalResultLine(line_)) {
                complete_ = true;
                endedBy_ = c;
                finalLine_ = line_;
            }
            line_.clear();
            lineTooLong_ = false;
        } else if (line_.size() < kLongestFinalLine) {
            line_.push_back(c);
        } else {
            lineTooLong_ = true;
        }
    }
    return used;
}

}  // namespace adchost
