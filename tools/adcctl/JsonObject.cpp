/*
 * Builds the text of a JSON object by appending to a single string. Each Add overload turns its
 * value into finished JSON text and hands it to Member, which quotes the key and places the comma.
 * Nested objects and arrays are copied in as text, so a later change to the nested object does not
 * show in the outer one. Keys are not compared, so adding one twice writes it twice.
 */
#include "JsonObject.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace adctools {

namespace {

// The length of the valid UTF-8 sequence at text[i], or 0 (overlong forms,
// surrogates and code points past U+10FFFF are not valid).
std::size_t Utf8Length(std::string_view text, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t n;
    unsigned long cp;
    // C0 and C1 could only begin overlong forms, and F5 upwards only code points past U+10FFFF, so
    // they fall through to 0.
    if (lead >= 0xC2 && lead <= 0xDF) {
        n = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3;
        cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4;
        cp = lead & 0x07;
    } else {
        return 0;
    }
    if (i + n > text.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (byte(i + k) & 0x3F);
    }
    // Indexed by the sequence's length. E2 82 AC gives 0x20AC, above the 0x800 that three bytes
    // need; E0 80 80 gives 0 and is refused as overlong.
    const unsigned long lowest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < lowest[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

std::string Quoted(std::string_view text)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (static_cast<unsigned char>(c) >= 0x80) {
            if (const std::size_t n = Utf8Length(text, i)) {
                out.append(text.substr(i, n));
                // The loop's own increment steps over the last byte.
                i += n - 1;
            } else {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\udc%02x", unsigned(static_cast<unsigned char>(c)));
                out += escaped;
            }
            continue;
        }
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(static_cast<unsigned char>(c)));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    return out + '"';
}

template <class T>
std::string Number(T value)
{
    if (!std::isfinite(value)) return "null";
    char text[64];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    return ec == std::errc{} ? std::string(text, end) : "null";
}

}  // namespace

JsonObject& JsonObject::Member(std::string_view key, const std::string& value)
{
    if (!members_.empty()) members_ += ',';
    members_ += Quoted(key) + ':' + value;
    return *this;
}

JsonObject& JsonObject::Add(std::string_view key, std::string_view text) { return Member(key, Quoted(text)); }
JsonObject& JsonObject::Add(std::string_view key, double number) { return Member(key, Number(number)); }
JsonObject& JsonObject::Add(std::string_view key, float number) { return Member(key, Number(number)); }
JsonObject& JsonObject::Add(std::string_view key, bool value)
{
    return Member(key, value ? "true" : "false");
}
JsonObject& JsonObject::Add(std::string_view key, const JsonObject& object)
{
    return Member(key, object.Text());
}
JsonObject& JsonObject::Add(std::string_view key, const std::vector<JsonObject>& array)
{
    std::string text = "[";
    // The comma goes before every element but the first, so an empty array gives [].
    for (std::size_t i = 0; i < array.size(); ++i) text += (i == 0 ? "" : ",") + array[i].Text();
    return Member(key, text + "]");
}
JsonObject& JsonObject::AddNull(std::string_view key) { return Member(key, "null"); }

}  // namespace adctools
