#pragma once
// Whether a file is a whole shared object of the running program's own
// architecture, checked before the dynamic loader maps it: the loader trusts a
// file's headers, and a file cut short makes it fault (SIGBUS) on the pages that
// its segments promise and the file no longer holds.
//
// The host is built for Linux only, so this is the ELF check; a Windows host
// would check the PE headers the same way.

#include <string>

namespace adchost {

// True when `path` is such a file. Otherwise false with `why` saying what is
// wrong with it, for a person ("it is cut short: ...").
bool IsWholeSharedObject(const std::string& path, std::string& why);

}  // namespace adchost
