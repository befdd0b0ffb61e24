#pragma once
// String helpers of the toolkit. Texts are 8-bit strings in the ANSI code page
// (CP1252); nothing here interprets bytes above 127.
#include <cstdint>
#include <string>
#include <string_view>

namespace vcl {

// Reads `text` as a signed 32-bit decimal integer: an optional '+' or '-' followed
// by one or more digits and nothing else (no blanks, no hexadecimal forms).
// Returns `fallback` for empty text, anything else, and values outside the range.
std::int32_t StrToIntDef(std::string_view text, std::int32_t fallback);

// Decimal form of `value`, "-" for negative values, no leading zeros.
std::string IntToStr(std::int64_t value);

// File-name parts. Both '/' and '\\' separate directories, so a path of either
// platform splits the same way. ExtractFilePath keeps the trailing separator.
std::string ExtractFileName(std::string_view path);
std::string ExtractFilePath(std::string_view path);

// The operating system's message for an error code, with trailing blanks, line
// breaks and full stops removed. Never empty: unknown codes give a generic text.
std::string SysErrorMessage(int errorCode);

// The calling thread's last error code of the operating system.
int GetLastSystemError();

}  // namespace vcl
