#pragma once
// What adcctl asks of the operating system besides the card library's platform:
// a device access that looks for cards in a folder the user names, what kind of
// file a card's device is, the system's text for its error codes, and whether
// standard error is a terminal. One file per operating system, chosen by the build.

#include <memory>
#include <string>

#include "DeviceAccess.h"

namespace adctools {

// A device access that looks for cards under `root`, as the system platform
// does under its own folder; null, with `why` set, on a system that does not
// find its cards in folders.
std::unique_ptr<DeviceAccess> DeviceAccessUnder(const std::string& root, std::string& why);

// What serves the card device at `path`, for a person: a kernel driver, a
// driver stand-in in user space, or no driver at all.
std::string DeviceKind(const char* path);

// The system's words for one of its error codes (DeviceAccess::Failure::systemError).
std::string SystemErrorText(int code);

bool StandardErrorIsTerminal();

}  // namespace adctools
