// Arbitrary bytes from a phone, in arbitrary pieces, through the host's answer
// reader: it never keeps more than its limit, never takes more than it is given,
// and once complete its text ends in a final result line. The same bytes through
// the echo finder: it never takes more than it is given, and what it takes up to
// the echo ends in the echo.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "AtAnswer.h"
#include "AtEcho.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) return 0;
    const std::size_t keep = data[0];
    const std::size_t piece = data[1] % 16 + 1;
    std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);
    adchost::AtAnswer answer(keep);
    std::size_t taken = 0;
    while (!bytes.empty() && !answer.Complete()) {
        std::string_view chunk = bytes.substr(0, piece);
        std::size_t used = answer.Feed(chunk);
        if (used > chunk.size()) std::abort();
        taken += used;
        bytes.remove_prefix(chunk.size());
    }
    if (answer.Text().size() > keep || answer.Text().size() > taken) std::abort();

    std::string_view all(reinterpret_cast<const char*>(data + 2), size - 2);
    adchost::AtEcho echo("AT");
    std::size_t before = 0;
    for (std::string_view rest = all; !rest.empty() && !echo.Found();
         rest.remove_prefix(std::min(piece, rest.size()))) {
        std::string_view chunk = rest.substr(0, piece);
        std::size_t used = echo.Feed(chunk);
        if (used > chunk.size() || (!echo.Found() && used != chunk.size())) std::abort();
        before += used;
    }
    if (echo.Found() && all.substr(0, before).substr(before - 3) != "AT\r") std::abort();
    if (answer.Complete() && !answer.Truncated()) {
        std::string_view text = answer.Text();
        while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
        std::size_t start = text.find_last_of("\r\n");
        std::string_view last = start == std::string_view::npos ? text : text.substr(start + 1);
        if (!adchost::IsFinalResultLine(last)) std::abort();
    }
    return 0;
}
