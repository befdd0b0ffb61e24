#pragma once
// The lines whose settings a terminating signal puts back (and whose exclusive
// mark it takes off) before it ends the process: a fixed table, so that the signal handler needs no
// allocation and no lock.

#include <termios.h>

namespace adchost {

// Remembers `settings` as what `fd` gets back on a signal. Returns the slot to
// forget it by, or -1 when the table is full (the line is then not restored).
int RememberLineSettings(int fd, const termios& settings);
// Forgets the line in `slot` (-1: nothing).
void ForgetLineSettings(int slot);

// From now on SIGINT, SIGTERM, SIGHUP and SIGQUIT put every remembered line's
// settings back and unmark it, then end the process as they would have (a signal the process
// ignores stays ignored).
void RestoreLineSettingsOnSignals();

}  // namespace adchost
