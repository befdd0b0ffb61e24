/*
 * Recognises a command's echo however the bytes are split over calls. AtEcho looks for it at line
 * starts, while AtLeadingEcho accepts it only as the first bytes and returns what it held on a
 * mismatch.
 */
#include "AtEcho.h"

namespace adchost {

namespace {

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

}  // namespace

AtEcho::AtEcho(std::string_view command) : echo_(std::string(command) + '\r') {}

std::size_t AtEcho::Feed(std::string_view bytes)
{
    if (found_) return 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        pending_.push_back(bytes[i]);
        // Keep only what could still be the echo at a line start.
        for (;;) {
            // Bytes leave the front until the rest can begin the echo. For command AT and input
            // "A\rAT\r", the first A and CR are dropped, the CR marks a line start, and Feed
            // returns 5.
            const bool candidate = pending_.size() <= echo_.size() &&
                                   echo_.compare(0, pending_.size(), pending_) == 0 && atLineStart_;
            if (candidate) break;
            atLineStart_ = IsLineEnd(pending_.front());
            pending_.erase(0, 1);
            if (pending_.empty()) break;
        }
        if (pending_ == echo_) {
            found_ = true;
            pending_.clear();
            return i + 1;
        }
    }
    return bytes.size();
}

AtLeadingEcho::AtLeadingEcho(std::string_view command) : echo_(std::string(command) + "\r") {}

std::string_view AtLeadingEcho::Feed(std::string_view bytes)
{
    if (decided_) return bytes;
    std::size_t i = 0;
    while (i < bytes.size() && held_.size() < echo_.size() && bytes[i] == echo_[held_.size()])
        held_.push_back(bytes[i++]);
    if (held_.size() == echo_.size()) {
        decided_ = true;
        return bytes.substr(i);
    }
    if (i == bytes.size()) return {};
    // Not the echo: what was held is the answer's start.
    decided_ = true;
    // Held bytes may stem from earlier calls, so the joined text needs a member for the returned
    // view to refer to.
    released_ = held_ + std::string(bytes.substr(i));
    held_.clear();
    return released_;
}

}  // namespace adchost
