#pragma once
// One program at a time on a serial line. The line's holder takes an advisory lock
// on it (flock, as serial tools do, released by the system however the holder
// ends) and then marks it exclusive (TIOCEXCL: later opens fail with EBUSY, except
// for root, which only the lock keeps out).

#include <sys/types.h>

#include <string>

namespace adchost::fdio {

// Locks the open line `fd` and marks it exclusive. False with `error` set to the
// errno value when another open of the line holds the lock (EWOULDBLOCK) or the
// lock cannot be taken; the line's mark is then left as it was.
bool TakeLine(int fd, int& error);

// Takes the exclusive mark off a line this program holds, before it closes it: a
// pseudo-terminal that another program keeps open would keep the mark otherwise.
// Async-signal-safe.
void UnmarkLine(int fd);

// The process that holds the lock of the line at `path` (from /proc/locks), or 0
// when none can be found.
pid_t LineHolderPid(const std::string& path);

// Who holds the lock of the line at `path`, for a person: "adc-panel-host (pid
// 1234)", "pid 1234", or empty when no holder can be found.
std::string LineHolder(const std::string& path);

}  // namespace adchost::fdio
