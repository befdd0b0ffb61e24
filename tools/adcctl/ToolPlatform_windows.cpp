#include <windows.h>

#include <io.h>

#include <cstdio>

#include "ToolPlatform.h"

namespace adctools {

std::unique_ptr<DeviceAccess> DeviceAccessUnder(const std::string&, std::string& why)
{
    why = "--device-root names a folder of cards, and Windows finds its cards through the setup API";
    return nullptr;
}

std::string DeviceKind(const char*) { return "device interface of the card's driver"; }

std::string SystemErrorText(int code)
{
    char text[256] = {};
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                   static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
    std::string s(text, n);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == '.')) s.pop_back();
    if (s.empty()) s = "system error " + std::to_string(code);
    return s;
}

bool StandardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

}  // namespace adctools
