#include "JsonObject.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace adctools {

namespace {

std::string Quoted(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text) {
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
JsonObject& JsonObject::AddNull(std::string_view key) { return Member(key, "null"); }

}  // namespace adctools
