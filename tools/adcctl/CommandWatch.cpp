#include "CommandWatch.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

#include "Adcctl.h"
#include "OutputFile.h"

namespace adctools {

namespace {

// Set once a command's thread was left blocked: the process must end at once.
std::atomic<bool> commandLeftBlocked{false};

// How long a command's thread is given to stop the card and end once asked to.
constexpr auto kGrace = std::chrono::milliseconds(1000);

}  // namespace

std::string Seconds(double s)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", s);
    return text;
}

std::string SignalWord(int signal)
{
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
#ifdef SIGHUP
    case SIGHUP:
        return "SIGHUP";
#endif
    default:
        return "signal " + std::to_string(signal);
    }
}

std::string SignalName(int signal) { return signal == SIGINT ? "Ctrl-C (SIGINT)" : SignalWord(signal); }

// The signal noted before anything ran that would need stopping.
int Interrupted(std::ostream& err, int signal)
{
    err << "adcctl: interrupted by " << SignalName(signal) << '\n';
    return kExitInterrupted + signal;
}

// Everything written to standard output so far has reached it.
bool StandardOutputWritten(std::ostream& out, std::ostream& err)
{
    errno = 0;
    out.flush();
    if (out) return true;
    err << "adcctl: cannot write standard output: " << std::strerror(errno ? errno : EIO) << '\n';
    return false;
}

namespace {

// The status of a command that ended, the signal's or the timeout's where one
// of them ended it.
int Ended(const Run& run, const Options& o, std::ostream& err)
{
    int status = run.status;
    if (const int signal = run.Signal(); signal && status != kExitInterrupted + signal) {
        err << "adcctl: interrupted by " << SignalName(signal) << '\n';
        status = kExitInterrupted + signal;
    }
    // A request the timeout interrupted fails: the failure was the timeout's.
    if (run.stop == Run::kTimedOut && status != kExitOk && status != kExitTimeout) {
        err << "adcctl: timeout: the card did not answer within " << Seconds(o.timeout) << '\n';
        status = kExitTimeout;
    }
    return status;
}

// Blocked in a call the system does not end: left to the end of the process,
// without the files it had not put in place.
int LeftBlocked(std::thread& thread, const Run& run, const Options& o, std::ostream& err)
{
    thread.detach();
    commandLeftBlocked = true;
    // Standard error is tied to standard output, which may be what blocks.
    err.tie(nullptr);
    OutputFile::RemoveUncommitted();
    const bool onTheCard = run.phase == Run::kOnTheCard;
    const char* what = onTheCard ? "a request to the card did not return" : "a write did not return";
    if (run.stop == Run::kTimedOut) {
        err << "adcctl: timeout: " << what << " within " << Seconds(o.timeout)
            << "; the card was asked to stop, and may still be acquiring\n";
        return kExitTimeout;
    }
    const int signal = run.Signal();
    err << "adcctl: interrupted by " << SignalName(signal) << ": " << what
        << (onTheCard ? "; the card was asked to stop, and may still be acquiring\n" : "\n");
    return kExitInterrupted + signal;
}

}  // namespace

int Watched(const Options& o, std::ostream& err, const std::function<int(Run&)>& command)
{
    const StopSignals signals;
    const auto run = std::make_shared<Run>();
    std::thread thread([run, command] {
        run->wake.Register();
        run->status = command(*run);
        run->done = true;
    });
    using Clock = std::chrono::steady_clock;
    const bool timed = o.command == "acquire";
    std::optional<Clock::time_point> giveUpAt;
    for (;;) {
        if (run->done) {
            thread.join();
            return Ended(*run, o, err);
        }
        const auto now = Clock::now();
        if (!run->stop) {
            if (const int signal = StopSignals::Noted()) {
                run->stop = signal;
            } else if (timed && run->phase == Run::kOnTheCard) {
                const Clock::time_point since{Clock::duration(run->cardSince.load())};
                if (now - since >= std::chrono::duration<double>(o.timeout)) run->stop = Run::kTimedOut;
            }
            if (run->stop) {
                giveUpAt = now + kGrace;
                run->wake.Wake();
            }
        }
        if (giveUpAt && now >= *giveUpAt) return LeftBlocked(thread, *run, o, err);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool CommandLeftBlocked() { return commandLeftBlocked; }

}  // namespace adctools
