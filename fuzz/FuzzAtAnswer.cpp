// Arbitrary bytes from a phone, in arbitrary pieces, through the host's line
// splitter and the answer reader: lines never hold a line end and keep to their
// limit, the reader never keeps more than its limit, never keeps the command's echo,
// and once complete its text ends in its final result line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "AtLines.h"
#include "AtReply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) return 0;
    const std::size_t keep = data[0];
    const std::size_t piece = data[1] % 16 + 1;
    const bool echoRequired = (data[1] & 0x80) != 0;
    std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);
    adchost::AtLineSplitter splitter;
    adchost::AtReply reply("AT", echoRequired, keep);
    while (!bytes.empty() && !reply.Complete()) {
        std::vector<adchost::AtLine> lines;
        splitter.Feed(bytes.substr(0, piece), lines);
        bytes.remove_prefix(std::min(piece, bytes.size()));
        for (const adchost::AtLine& line : lines) {
            if (line.text.find_first_of("\r\n") != std::string::npos) std::abort();
            if (line.text.size() > adchost::AtLineSplitter::kLongestLine) std::abort();
            if (line.end != "\r" && line.end != "\n" && line.end != "\r\n" && line.end != "\n\r")
                std::abort();
            if (!reply.Complete()) reply.Take(line);
        }
    }
    const std::string text = reply.Text(splitter.Partial());
    if (reply.Text().size() > keep) std::abort();
    if (reply.Complete()) {
        if (!adchost::IsFinalResultLine(reply.FinalLine())) std::abort();
        std::string_view t = text;
        while (!t.empty() && (t.back() == '\r' || t.back() == '\n')) t.remove_suffix(1);
        if (!reply.Truncated() && !t.ends_with(reply.FinalLine())) std::abort();
    }
    const std::string kept = reply.Text();
    for (std::size_t at = 0; at < kept.size();) {
        const std::size_t end = kept.find_first_of("\r\n", at);
        if (kept.substr(at, end == std::string::npos ? std::string::npos : end - at) == "AT") std::abort();
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return 0;
}
