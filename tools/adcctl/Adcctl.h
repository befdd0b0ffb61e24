#pragma once
// adcctl: acquisitions, temperature and peripheral lines from the command line.
//
//   adcctl acquire [--card wdm|isa|legacy] [--port BASE] [--system] [--trigger N]
//                  [--length N] [--accumulations N] [--timeout SECONDS]
//                  [--csv FILE] [--plot FILE]
//                  [--count N] [--interval SECONDS] [--sensor ...] [--hdf5 FILE [--compress LEVEL]
//                  [--append | --force]] [--ndjson FILE] [--raw FILE]
//   adcctl temp [--sensor pt100|analog|tsic] [--card ...] [--port BASE] [--system]
//   adcctl list [--json]
//   adcctl io [--leds N] [--relays N] [--key N] [--pwrmon N] [--switch N] [--card ...] [--port BASE]
//   [--system]
//   adcctl --help | --version
//
// A simulated card is used unless --system asks for the system's own platform; on
// the isa and legacy cards a refused port access says why and what to do.

#include <ostream>

namespace adctools {

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitCardError = 1;   // the card library answered a failure code
inline constexpr int kExitUsage = 2;       // the command line was not understood
inline constexpr int kExitTimeout = 3;     // the acquisition did not end in time
inline constexpr int kExitFile = 4;        // an output could not be written
inline constexpr int kExitOutOfRange = 5;  // the temperature read is at or beyond its sensor's span
// Interrupted while the card acquired, after stopping it: 128 + the signal, as a
// shell reports a program that a signal ended (Ctrl-C: 130, SIGTERM: 143).
inline constexpr int kExitInterrupted = 128;

// `errIsTerminal`: `err` is a terminal, where a progress line may be redrawn.
// The command runs on a thread of its own, which the call waits for, unless a
// stop signal or the timeout came and it did not end within a second after: it
// is then left blocked in the call it is in (using `out` and `err`), and
// CommandLeftBlocked() says so. The process must then end at once, without
// flushing the streams or running destructors (std::_Exit).
int RunAdcctl(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
              bool errIsTerminal = false);

bool CommandLeftBlocked();

}  // namespace adctools
