#include "AtLines.h"

namespace adchost {

namespace {

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

}  // namespace

void AtLineSplitter::Feed(std::string_view bytes, std::vector<AtLine>& lines)
{
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (pairOf_ != 0) {
            const char pair = pairOf_;
            pairOf_ = 0;
            if (c == pair) {
                if (!lines.empty() && lines.back().end.size() == 1) lines.back().end.push_back(c);
                continue;
            }
        }
        if (!IsLineEnd(c)) {
            if (partial_.size() < kLongestLine)
                partial_.push_back(c);
            else
                partialCut_ = true;
            continue;
        }
        AtLine line{std::move(partial_), std::string(1, c), partialCut_, partialStale_};
        partial_.clear();
        partialCut_ = partialStale_ = false;
        pairOf_ = c == '\r' ? '\n' : '\r';
        if (i + 1 < bytes.size() && bytes[i + 1] == pairOf_) {
            line.end.push_back(bytes[++i]);
            pairOf_ = 0;
        }
        lines.push_back(std::move(line));
    }
}

void AtLineSplitter::StartAfresh()
{
    if (!partial_.empty()) partialStale_ = true;
}

}  // namespace adchost
