#pragma once
// A command runs on a thread of its own, watched by the thread that started it:
// a stop signal, or the timeout while the card is used, asks it to stop, and a
// command blocked in a call past a grace period is left behind.

#include <atomic>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>

#include "AdcctlOptions.h"
#include "ToolPlatform.h"

namespace adctools {

// What the command's thread and the thread watching it share. The command runs
// on a thread of its own so that a request to the card or a write that never
// returns cannot hold the program: the watching thread ends the run at the
// timeout or at a stop signal all the same.
struct Run {
    enum Phase { kPreparing, kOnTheCard, kWriting };
    static constexpr int kTimedOut = -1;  // in `stop`: the timeout, not a signal

    void Enter(Phase p)
    {
        if (p == kOnTheCard) cardSince = std::chrono::steady_clock::now().time_since_epoch().count();
        phase = p;
    }
    // The signal that asked to stop, or 0.
    int Signal() const { return std::max(stop.load(), 0); }

    std::atomic<int> stop{0};  // a signal number, kTimedOut, or 0
    std::atomic<int> phase{kPreparing};
    std::atomic<long long> cardSince{0};  // steady clock ticks when the card was first asked
    std::atomic<bool> done{false};
    int status = 0;
    ThreadWake wake;
};

// "1.25 s".
std::string Seconds(double s);

// A stop signal's name: "SIGINT", "SIGTERM", "SIGHUP", else "signal N".
std::string SignalWord(int signal);
// As SignalWord, Ctrl-C named so: "Ctrl-C (SIGINT)".
std::string SignalName(int signal);

// The signal noted before anything ran that would need stopping.
int Interrupted(std::ostream& err, int signal);

// Everything written to standard output so far has reached it.
bool StandardOutputWritten(std::ostream& out, std::ostream& err);

// Runs `command` on a thread of its own and watches it: a stop signal, or the
// timeout while the card is used, asks it to stop and wakes it from the call it
// is in; if it has not ended after a grace period, the run ends without it
// (CommandLeftBlocked). `command` is copied to that thread.
int Watched(const Options& o, std::ostream& err, const std::function<int(Run&)>& command);

}  // namespace adctools
