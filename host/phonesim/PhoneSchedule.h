#pragma once
// A script of the phone's behaviour, command by command: the n-th command line the
// phone takes up (counting from 0, every line, the host's own too) is answered as
// its step says, and at a given command the line sees an event. Written as text,
// one step a line:
//
//   <n> [delay=MS] [late=MS] [pieces=MS] [cme=CODE] [silence] [noecho]
//       [urc=WHERE[,WHERE...]] [split=MS] [ends=crlf|cr|lf|lfcr] [reset]
//   hangup <n>
//   opener <n>
//   restart <n> TERM|INT|KILL
//
// delay replaces the answer delay for that command; late adds to it; pieces sends
// the first half of the answer at once and the rest MS later; cme answers with
// +CME ERROR: CODE; silence answers nothing (and echoes nothing); noecho leaves the
// echo out; urc puts an unsolicited line (RING, +CREG: 1, +CMTI: "SM",3,
// +CSQ: 17,99, NO CARRIER or +CIEV: 7,1, by the command's number) before the echo
// (before), between the echo and the answer (echo), behind the answer's first line,
// the value or "no value" (value), or behind the final line (end); split sends each
// line end's CR and LF MS apart; ends gives the answer's line ends that form; reset
// is the phone restarting as it takes the command up: its echo is off from there on
// (ATE1 turns it on again). "unsolicited" is read as urc=echo.
//
// hangup drops the line at the n-th command. opener: as the n-th command is taken
// up, a second program opens the line and tries to take it as serial tools do; when
// it gets it, it sends a query of its own and reads what comes for a while.
// restart: as the n-th command is taken up (its answer still to come), the program
// that holds the line is sent the signal, so that a host started behind it finds
// the phone still answering. Lines starting with '#' and blank lines are skipped.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace adchost {

// Where a step's unsolicited lines go.
enum class UrcPlace { BeforeEcho, AfterEcho, AfterValue, AfterFinal };

// The line ends of an answer.
enum class LineEnds { CrLf, Cr, Lf, LfCr };

struct PhoneStep {
    std::optional<std::chrono::milliseconds> delay;
    std::chrono::milliseconds late{0};
    std::optional<std::chrono::milliseconds> pieces;
    std::optional<int> cme;
    bool silence = false;
    bool noEcho = false;
    std::vector<UrcPlace> urcs;
    std::optional<std::chrono::milliseconds> split;
    LineEnds ends = LineEnds::CrLf;
    bool reset = false;
};

struct PhoneRestart {
    std::size_t at = 0;
    int signal = 15;  // SIGTERM, SIGINT or SIGKILL
};

struct PhoneSchedule {
    std::map<std::size_t, PhoneStep> steps;
    std::optional<std::size_t> hangupAt;
    std::optional<std::size_t> openerAt;
    std::optional<PhoneRestart> restart;

    bool Empty() const { return steps.empty() && !hangupAt && !openerAt && !restart; }
    // The schedule as text that ParsePhoneSchedule reads back.
    std::string Text() const;
};

// False with `error` naming the line for text that is no schedule.
bool ParsePhoneSchedule(const std::string& text, PhoneSchedule& schedule, std::string& error);

// A random schedule over the first `commands` commands, the same for the same seed.
// Delays and lateness are drawn up to `longest`.
PhoneSchedule RandomPhoneSchedule(std::uint64_t seed, std::size_t commands,
                                  std::chrono::milliseconds longest);

// The unsolicited line a step puts in the n-th command's answer (its text, without
// line ends).
const char* UnsolicitedLineFor(std::size_t n);

// Signal numbers by name, as restart writes them: TERM, INT, KILL; 0 for others.
int RestartSignal(const std::string& name);
const char* RestartSignalName(int signal);

}  // namespace adchost
