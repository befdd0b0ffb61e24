#pragma once
// An AT connection over a serial line or the slave side of a pseudo-terminal.
//
// The line is used raw: no echo, no canonical line editing, no CR/LF translation in
// either direction, no software flow control, modem control lines ignored. It is
// opened without becoming the process's controlling terminal and is closed on exec.
// It is the opener's alone: locked (flock) and marked exclusive (TIOCEXCL), so that
// a second program that opens it is refused instead of taking answers meant for the
// first. Closing puts the line's settings back as they were found and takes the
// mark off, and so does SIGINT, SIGTERM, SIGHUP or SIGQUIT once
// RestoreSettingsOnSignals() was called.
//
// One exchange: pending input is read and dropped, the command is written followed
// by a carriage return, and the phone's lines are read with poll() until the answer
// ends in a final result line or the exchange's time runs out. The time counts from
// the start of the write. Lines are taken as AtReply says: the command's own echo,
// wherever it stands, marks where its answer begins; another command's echo and
// answer are dropped. The phone's unsolicited lines (UnsolicitedCodes) are taken
// out wherever they come and told as notices. Line ends may be CR, LF, CR LF or
// LF CR, and a pair may arrive in two pieces.
//
// An answer never goes to another command than its own. The phone takes commands
// up one at a time and ends each answer with one final result line, so the line
// keeps count of the answers the phone still owes:
// - After an exchange that timed out, its answer is owed. Before the next command
//   is written the host sends a bare AT (the liveness check, owed as well) and reads
//   and drops what arrives until every owed answer has ended, so a late answer, and
//   the check's own late answer, is never taken for a later command's.
// - When the line has since been quiet for the settling time (at least the time
//   limit; waiting ends at the latest after twice the settling time) and the phone
//   has answered since the check, what is still owed never comes: the debts are
//   dropped and the command is sent. When nothing at all came since the check, the
//   phone is not answering: the command fails at once, unsent (NotAnswering), and
//   so do the later ones, without waiting, until the phone has answered what it
//   owes. A check left unanswered for twice the settling time is replaced by a
//   fresh one.
// - With echo on (TurnEchoOn), each answer is moreover what follows its own
//   command's echo; everything before the echo is dropped. The echo is not part of
//   the answer.
// A phone that does not answer thus costs about two time limits in all: the limit
// of the exchange it left unanswered and the settling time of the check after it.
//
// A fresh start (TurnEchoOn) brings a line with an old conversation in step: what
// is pending is dropped, the phone is asked to echo (ATE1), then sent a marker, a
// command no phone knows and no other program sends ("AT+ADCSYNC=<pid>-<n>",
// answered ERROR). Once the marker's echo and final line are in, whatever came
// before them is over. A phone that does not echo the marker is in step once the
// line has been quiet for the settling time after its answers (unsolicited lines
// do not count; at most twice the settling time is waited). When an answer with
// echo on comes without its echo, the phone lost its echo (a reset): after that
// exchange the fresh start's ATE1 and marker run again, once, and a phone that then
// does not echo is served without echo from then on.

#include <termios.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <deque>
#include <functional>
#include <vector>

#include "AtChannel.h"
#include "AtLines.h"
#include "AtReply.h"
#include "AtUnsolicited.h"

namespace adchost {

class SerialLine final : public AtChannel {
public:
    static constexpr int kDefaultBaud = 115200;
    static constexpr std::chrono::milliseconds kDefaultTimeout{5000};

    SerialLine() = default;
    ~SerialLine() override;
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    // Opens, takes and configures `path`. Returns false with Error() set when the
    // path cannot be opened, is no terminal, is in use by another program (named
    // with its pid where the system tells it), or the baud rate is not one the line
    // knows; a line in use is left as its holder has it.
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

    // The fresh start: drops what the phone still sends of an earlier
    // conversation, asks it to echo (ATE1) and synchronises on a marker. True when
    // the phone echoed the marker: from then on answers are tied to their echoes. A
    // phone that refuses ATE1, or accepts it and does not echo, leaves echo off.
    bool TurnEchoOn();
    bool EchoOn() const { return echo_; }

    // The unsolicited result codes taken out of every answer; Add puts a phone's
    // own beside the standard ones.
    UnsolicitedCodes& Unsolicited() { return codes_; }

    AtExchange Exchange(std::string_view command) override;
    void SetWaitService(WaitService service) override { service_ = std::move(service); }
    void SetNoticeListener(std::function<void(const AtNotice&)> listener) override
    {
        listener_ = std::move(listener);
    }

    // True for the rates Open accepts.
    static bool IsSupportedBaud(int baud);

    // From now on SIGINT, SIGTERM, SIGHUP and SIGQUIT put every open line's settings back
    // before the signal ends the process as it would have (a signal the process
    // ignores stays ignored).
    static void RestoreSettingsOnSignals();

private:
    using Clock = std::chrono::steady_clock;

    // One command out and its answer in, within the time limit.
    AtExchange Transact(std::string_view command, AtReply& reply);
    // Reads the answer to `command`, written, until it ends or `deadline` passes.
    AtExchange AwaitAnswer(std::string_view command, Clock::time_point deadline, AtReply& reply);
    AtExchange Cancelled(std::string_view command, const AtReply& reply);
    // Writes `bytes` before `deadline`, running the wait service meanwhile.
    // Completed, or why not with `why` set.
    AtStatus Write(std::string_view bytes, Clock::time_point deadline, std::string& why);
    // Reads what arrives before `deadline` (at once when it has passed) into
    // `lines`, the unsolicited ones (in an answer to `command`) told and left out.
    // Completed with at least one byte read, Timeout, or a line failure with `why`.
    AtStatus Read(Clock::time_point deadline, std::string_view command, std::vector<AtLine>& lines,
                  std::string& why);
    void TellUnsolicited(const AtLine& line);
    void FlushUnsolicited();
    void Tell(AtNotice::Kind kind, std::string text);
    // Reads what arrives until nothing more is owed or `deadline` passes (at once
    // when it has passed), paying the owed answers in order; the rest is dropped.
    // Completed, or why it ended early (Hangup, LineError, Cancelled) with `why` set.
    AtStatus Collect(Clock::time_point deadline, std::string& why);
    // Pays the oldest owed answer when `line` ends it.
    void Pay(const AtLine& line);
    // Brings the line in step before `command` is written: Completed when it may be
    // sent, NotAnswering (or a line failure) with `why` set when not.
    AtStatus CatchUp(std::string_view command, std::string& why);
    AtStatus SendCheck(std::string& why);
    // ATE1 and the marker: Completed once in step (echo_ says whether with echo),
    // NotAnswering when nothing came, or a line failure.
    AtStatus Synchronise(std::string& why);
    // Runs Synchronise again for a phone that lost its echo.
    AtStatus AskForEchoAgain(std::string& why);
    void Forgive();
    bool ServiceWantsToGoOn();

    int fd_ = -1;
    int registration_ = -1;  // slot among the lines restored on signals
    termios found_{};        // the settings the line had before Open
    std::string path_;
    std::string error_;
    std::chrono::milliseconds timeout_ = kDefaultTimeout;
    std::optional<std::chrono::milliseconds> settle_;
    bool echo_ = false;
    bool echoLost_ = false;  // an answer came without its echo: ask for echo again
    bool echoGone_ = false;  // asked again and still no echo: served without from now on
    WaitService service_;
    std::function<void(const AtNotice&)> listener_;
    bool busy_ = false;  // an exchange is in progress (the wait service must not start another)

    AtLineSplitter splitter_;
    // What one read gave the splitter, and the lines of it that are no unsolicited
    // ones: kept for their room, as every exchange reads a few times.
    std::vector<AtLine> split_;
    std::vector<AtLine> read_;
    UnsolicitedCodes codes_;
    bool unsolicitedBody_ = false;  // the next line is an unsolicited line's message
    std::string lastUnsolicited_;   // told; the same again is counted, not told
    int unsolicitedRepeats_ = 0;
    unsigned linesHeard_ = 0;  // lines read that were no unsolicited ones

    // What the phone still owes: the answers of commands written, oldest first.
    std::deque<std::string> debts_;
    std::string marker_;  // the latest marker, until its echo and answer are in
    bool markerEchoed_ = false;
    unsigned markers_ = 0;
    Clock::time_point gaveUpAt_{};  // when the last exchange timed out
    Clock::time_point lastByteAt_{};
    bool checkSent_ = false;  // a liveness check is among the owed answers
    Clock::time_point checkSentAt_{};
    bool answeredSinceCheck_ = false;
    bool notAnswering_ = false;  // the check went unanswered: fail at once
};

}  // namespace adchost
