#pragma once
// An AT connection over a serial line or the slave side of a pseudo-terminal.
//
// The line is used raw: no echo, no canonical line editing, no CR/LF translation in
// either direction, no software flow control, modem control lines ignored. It is
// opened without becoming the process's controlling terminal and is closed on exec.
// Closing puts the line's settings back as they were found, and so does SIGINT,
// SIGTERM or SIGHUP once RestoreSettingsOnSignals() was called.
//
// One exchange: pending input is read and dropped, the command is written followed
// by a carriage return, and bytes are read with poll() until the answer ends in a final
// result line or the exchange's time runs out. The time counts from the start of
// the write.
//
// An answer never goes to another command than its own:
// - With echo on (TurnEchoOn), each answer is what follows its own command's echo;
//   everything before the echo is dropped, however late it comes. The echo is not
//   part of the answer.
// - Without echo, after an exchange that timed out the next command is written only
//   once that command's final result line has come or the line has been quiet for
//   the settling time (at least the exchange's time limit; at most twice the
//   settling time in all). What arrives meanwhile is dropped, so an answer late by
//   up to the settling time is never taken for the next command's.
//
// A phone that does not answer costs one time limit, not one per command: after a
// timed-out exchange, each further command is preceded by a bare AT under the probe
// limit (a tenth of the time limit). While that goes unanswered the command fails
// at once, unsent, as NotAnswering; the first answered check returns to normal
// exchanges. Without echo, an answered check that followed unanswered ones waits
// until the line has been quiet for the probe limit, so that the late answers of
// the earlier checks are dropped too.

#include <termios.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "AtAnswer.h"
#include "AtChannel.h"

namespace adchost {

class SerialLine final : public AtChannel {
public:
    static constexpr int kDefaultBaud = 115200;
    static constexpr std::chrono::milliseconds kDefaultTimeout{5000};

    SerialLine() = default;
    ~SerialLine() override;
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    // Opens and configures `path`. Returns false with Error() set when the path
    // cannot be opened, is no terminal, or the baud rate is not one the line knows.
    // Echo counts as off until TurnEchoOn says otherwise.
    bool Open(const std::string& path, int baud = kDefaultBaud);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }
    const std::string& Error() const { return error_; }

    void SetTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }
    std::chrono::milliseconds Timeout() const { return timeout_; }
    // The settling time; unless set, the time limit. Never shorter than the time limit.
    void SetSettleTime(std::chrono::milliseconds settle) { settle_ = settle; }
    std::chrono::milliseconds SettleTime() const;
    // The limit of a check of the line: a tenth of the time limit, at least 1 ms.
    std::chrono::milliseconds ProbeTimeout() const;

    // Asks the phone to echo (ATE1), then checks with a bare AT that it does. True
    // when the AT came back echoed: from then on answers are tied to their echoes.
    // A phone that refuses ATE1, or accepts it and does not echo, leaves echo off.
    bool TurnEchoOn();
    bool EchoOn() const { return echo_; }

    AtExchange Exchange(std::string_view command) override;
    void SetWaitService(WaitService service) override { service_ = std::move(service); }

    // True for the rates Open accepts.
    static bool IsSupportedBaud(int baud);

    // From now on SIGINT, SIGTERM and SIGHUP put every open line's settings back
    // before the signal ends the process as it would have (a signal the process
    // ignores stays ignored).
    static void RestoreSettingsOnSignals();

private:
    using Clock = std::chrono::steady_clock;
    enum class Ready { Yes, Timeout, Cancelled, Failed };

    // One command out and its answer in, under `limit`.
    AtExchange Transact(std::string_view command, std::chrono::milliseconds limit, AtAnswer& answer);
    // Waits until the line is ready for `events` or `deadline` passes, running the
    // wait service meanwhile.
    Ready Wait(short events, Clock::time_point deadline, short& revents);
    // Reads and drops what arrives until `late` (when given) completes, or the line
    // has been quiet for `quiet` since `quietSince`, or 2 * `quiet` have passed.
    // Completed, or why it ended early (Hangup, LineError, Cancelled) with `why` set.
    AtStatus Drain(AtAnswer* late, std::chrono::milliseconds quiet, Clock::time_point quietSince,
                   std::string& why);
    bool ServiceWantsToGoOn();

    int fd_ = -1;
    int registration_ = -1;  // slot among the lines restored on signals
    termios found_{};        // the settings the line had before Open
    std::string path_;
    std::string error_;
    std::chrono::milliseconds timeout_ = kDefaultTimeout;
    std::optional<std::chrono::milliseconds> settle_;
    bool echo_ = false;
    WaitService service_;
    bool busy_ = false;  // an exchange is in progress (the wait service must not start another)

    // After a timed-out exchange: its answer so far and when it gave up (no echo).
    bool settlePending_ = false;
    AtAnswer late_;
    Clock::time_point gaveUpAt_{};
    std::chrono::milliseconds settleFor_{0};  // the settling time when it gave up
    // After a timed-out exchange: check the line before each command.
    bool checkLine_ = false;
    int unansweredChecks_ = 0;
};

}  // namespace adchost
