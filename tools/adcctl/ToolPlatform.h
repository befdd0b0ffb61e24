#pragma once
// What adcctl asks of the operating system besides the card library's platform:
// a device access that looks for cards in a folder the user names, what kind of
// file a card's device is, the system's text for its error codes, whether
// standard error is a terminal, the signals that ask it to stop, waking its
// command's thread from a call that blocks, and files created and standard
// output closed with every failure seen. One file per operating system, chosen
// by the build.

#include <cstdio>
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

// While one lives, the signals that ask a program to stop (Ctrl-C, SIGTERM, and
// on Linux SIGHUP) are noted instead of ending the process, and interrupt the
// call they arrive in; a broken pipe fails the write (EPIPE) instead of ending
// it. The handlers before are back when it goes. One at a time.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The last such signal noted, or 0.
    static int Noted();
};

// One thread that may be woken from a call that blocks (a request to the card,
// a write to a pipe nobody reads): the call is interrupted where the system and
// the driver let it be. Register() on that thread, Wake() from another.
class ThreadWake {
public:
    ThreadWake();
    ~ThreadWake();
    ThreadWake(const ThreadWake&) = delete;
    ThreadWake& operator=(const ThreadWake&) = delete;
    void Register();
    void Wake();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Creates `path`, which must not exist, for writing (binary): null with errno
// set when it cannot.
std::FILE* CreateNewFile(const std::string& path);

// Keeps the standard streams' numbers taken when the program was started with
// one closed, so that a file it opens later cannot become its standard output;
// a write to a closed standard output then fails as it should.
void ReserveStandardStreams();

// Standard output carries bytes as they are (Windows would turn each 0x0A into
// 0x0D 0x0A on a stream in text mode).
void StandardOutputIsBinary();

// Flushes and closes standard output: 0, or the error code of what failed.
int CloseStandardOutput();

}  // namespace adctools
