#pragma once
// The plug-in's texts are 8-bit CP1252; FLTK and terminals speak UTF-8.

#include <string>
#include <string_view>

namespace adchost {

std::string Cp1252ToUtf8(std::string_view text);
// Characters CP1252 cannot hold, and malformed UTF-8, become '?'.
std::string Utf8ToCp1252(std::string_view text);
// A text from the phone or the plug-in as one line for a person (UTF-8): CR is
// dropped, LF shown as a return symbol, other control characters as \xNN, so
// that nothing the phone sends can drive a terminal.
std::string Cp1252ToPrintableLine(std::string_view text);
// The number of characters (code points) of a UTF-8 text.
std::size_t Utf8Length(std::string_view text);

}  // namespace adchost
