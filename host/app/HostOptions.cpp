#include "HostOptions.h"

#include <charconv>
#include <string_view>

#include "SerialLine.h"

namespace adchost {

const char* const kHostUsage =
    "usage: adc-panel-host [--port TTY] [--baud N] [--timeout MS] [--plugin PATH]\n"
    "                      [--headless [--verbose]]\n"
    "  --port TTY      talk to a phone on serial line TTY (default: the built-in\n"
    "                  phone simulator)\n"
    "  --baud N        line speed (default 115200)\n"
    "  --timeout MS    longest wait for a phone's answer (default 5000)\n"
    "  --plugin PATH   panel plug-in to load (default: ADC.so beside this program)\n"
    "  --headless      no window: show the panel, run Read All once, close it and\n"
    "                  print the results\n"
    "  --verbose       with --headless, print every status line too\n";

namespace {

bool ToInt(std::string_view text, long long& value)
{
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

}  // namespace

bool ParseHostOptions(int argc, const char* const* argv, HostOptions& options, std::string& error)
{
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        auto value = [&](std::string_view& out) {
            if (i + 1 >= argc) {
                error = "option " + std::string(arg) + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        std::string_view v;
        long long n = 0;
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--headless") {
            options.headless = true;
        } else if (arg == "--verbose") {
            options.verbose = true;
        } else if (arg == "--port") {
            if (!value(v)) return false;
            if (v.empty()) {
                error = "--port needs a device path";
                return false;
            }
            options.port = v;
        } else if (arg == "--plugin") {
            if (!value(v)) return false;
            if (v.empty()) {
                error = "--plugin needs a file path";
                return false;
            }
            options.plugin = v;
        } else if (arg == "--baud") {
            if (!value(v)) return false;
            if (!ToInt(v, n) || n <= 0 || n > 4000000 || !SerialLine::IsSupportedBaud(static_cast<int>(n))) {
                error = "unsupported baud rate '" + std::string(v) + "'";
                return false;
            }
            options.baud = static_cast<int>(n);
        } else if (arg == "--timeout") {
            if (!value(v)) return false;
            if (!ToInt(v, n) || n <= 0 || n > 3600000) {
                error = "--timeout needs milliseconds between 1 and 3600000, not '" + std::string(v) + "'";
                return false;
            }
            options.timeout = std::chrono::milliseconds(n);
        } else {
            error = "unknown option '" + std::string(arg) + "'";
            return false;
        }
    }
    if (options.verbose && !options.headless) {
        error = "--verbose goes with --headless";
        return false;
    }
    return true;
}

}  // namespace adchost
