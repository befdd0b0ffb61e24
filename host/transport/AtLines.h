#pragma once
// A phone's byte stream cut into lines. A line ends at CR or at LF; a CR LF or an
// LF CR pair ends it once, also when the pair's second byte arrives later than the
// first (serial chunking parts them): the line is over at its first terminator
// byte, and a second byte that completes the pair is no empty line of its own.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace adchost {

struct AtLine {
    std::string text;  // without its terminator
    std::string end;   // the terminator bytes as received: "\r", "\n", "\r\n" or "\n\r"
    bool cut = false;  // longer than the splitter keeps: only its beginning is in `text`
    // Begun before the reader last asked to start afresh (StartAfresh): the rest
    // of a line that belongs to no one now.
    bool stale = false;

    std::string Bytes() const { return text + end; }
};

class AtLineSplitter {
public:
    static constexpr std::size_t kLongestLine = 4096;

    // Feeds the next bytes received and appends every line they end to `lines`.
    void Feed(std::string_view bytes, std::vector<AtLine>& lines);
    // The line begun and not ended yet.
    const std::string& Partial() const { return partial_; }
    // The line under way, if any, belongs to no one: it comes out marked stale.
    void StartAfresh();

private:
    std::string partial_;
    bool partialCut_ = false;
    bool partialStale_ = false;
    char pairOf_ = 0;  // the byte that would complete the last terminator as a pair
};

}  // namespace adchost
