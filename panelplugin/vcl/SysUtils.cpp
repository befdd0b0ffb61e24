/*
 * Converts between integers and text, splits paths and words system error codes, reaching the
 * operating system through the platform functions. Unusable input ends in a fallback value or a
 * generic text.
 */
#include "SysUtils.h"

#include <charconv>
#include <limits>

#include "SystemPlatform.h"

namespace vcl {

std::int32_t StrToIntDef(std::string_view text, std::int32_t fallback)
{
    // from_chars takes a '-' but no '+', so the plus is dropped here. Without the test for a
    // following '-', "+-5" would read as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') return fallback;
    }
    if (text.empty()) return fallback;
    std::int32_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
    // Stopping early, as "12x" does at the x, counts as failure just like overflow.
    if (ec != std::errc{} || ptr != end) return fallback;
    return value;
}

std::string IntToStr(std::int64_t value)
{
    char buffer[24];
    auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)ec;
    return std::string(buffer, ptr);
}

namespace {
std::size_t AfterLastSeparator(std::string_view path)
{
    std::size_t pos = path.find_last_of("/\\");
    return pos == std::string_view::npos ? 0 : pos + 1;
}
}  // namespace

std::string ExtractFileName(std::string_view path)
{
    return std::string(path.substr(AfterLastSeparator(path)));
}

std::string ExtractFilePath(std::string_view path)
{
    return std::string(path.substr(0, AfterLastSeparator(path)));
}

std::string SysErrorMessage(int errorCode)
{
    std::string text = platform::ErrorCodeText(errorCode);
    while (!text.empty()) {
        // As signed chars, bytes above 127 would be negative and be stripped like blanks.
        unsigned char last = static_cast<unsigned char>(text.back());
        if (last > ' ' && last != '.') break;
        text.pop_back();
    }
    if (text.empty()) text = "Unknown error " + IntToStr(errorCode);
    return text;
}

int GetLastSystemError() { return platform::LastErrorCode(); }

}  // namespace vcl
