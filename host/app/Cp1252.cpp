/*
 * Converts text between 8-bit CP1252 and UTF-8 for display and measuring. Both directions share
 * the table kHigh for the bytes 0x80 to 0x9F; every other byte value equals its code point.
 * Undefined bytes become U+FFFD on the way out, and what cannot be represented becomes '?' on the
 * way back, so conversion does not fail but can lose characters. The printable form builds on the
 * UTF-8 form and escapes afterwards.
 */
#include "Cp1252.h"

#include <cstdint>

namespace adchost {

namespace {

// 0x80..0x9F; 0 where CP1252 defines no character.
constexpr char32_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Writes at most three bytes, so c must not exceed 0xFFFF; the largest value passed here is
// U+FFFD. Example: 0x20AC gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

char FromCodePoint(char32_t c)
{
    // The gap 0x80..0x9F is left out on purpose: those code points are controls in Unicode, while
    // the same bytes are printable characters in CP1252.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] != 0 && kHigh[i] == c) return static_cast<char>(0x80 + i);
    return '?';
}

}  // namespace

std::string Cp1252ToUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto b = static_cast<unsigned char>(ch);
        char32_t c = b;
        if (b >= 0x80 && b < 0xA0) c = kHigh[b - 0x80] != 0 ? kHigh[b - 0x80] : U'\uFFFD';
        AppendUtf8(out, c);
    }
    return out;
}

std::string Utf8ToCp1252(std::string_view text)
{
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        auto b = static_cast<unsigned char>(text[i]);
        // Number of continuation bytes announced by the lead byte, or -1 for a byte that cannot
        // start a sequence, such as a stray continuation byte.
        int extra = b < 0x80 ? 0 : (b >> 5) == 0x6 ? 1 : (b >> 4) == 0xE ? 2 : (b >> 3) == 0x1E ? 3 : -1;
        if (extra < 0 || (extra > 0 && i + static_cast<std::size_t>(extra) >= text.size())) {
            out.push_back('?');
            ++i;
            continue;
        }
        // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or
        // three continuation bytes.
        char32_t c = extra == 0 ? b : (b & (0x3F >> extra));
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            auto n = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            if ((n & 0xC0) != 0x80) ok = false;
            c = (c << 6) | (n & 0x3F);
        }
        if (!ok) {
            out.push_back('?');
            // Steps over the lead byte alone, so decoding resumes at the very next byte and a
            // valid character behind a broken sequence is kept.
            ++i;
            continue;
        }
        out.push_back(FromCodePoint(c));
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

std::string Cp1252ToPrintableLine(std::string_view text)
{
    std::string out;
    // Escaping works on the converted bytes: those from 0x80 up belong to multi-byte characters
    // and pass unchanged. ESC (0x1B) comes out as the four characters \x1B.
    for (char ch : Cp1252ToUtf8(text)) {
        auto b = static_cast<unsigned char>(ch);
        if (b == '\r') continue;
        if (b == '\n') {
            out += " \xE2\x8F\x8E ";
        } else if (b < 0x20 || b == 0x7F) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            out += "\\x";
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 0xF]);
        } else {
            out.push_back(ch);
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::size_t Utf8Length(std::string_view text)
{
    std::size_t n = 0;
    for (char ch : text)
        if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace adchost
