#pragma once
// A script of the phone's behaviour, command by command: the n-th command line the
// phone takes up (counting from 0, every line, the host's own checks too) is
// answered as its step says, and at a given command the phone hangs up. Written as
// text, one step a line:
//
//   <n> [delay=MS] [late=MS] [pieces=MS] [cme=CODE] [silence] [noecho] [unsolicited]
//   hangup <n>
//
// delay replaces the answer delay for that command; late adds to it; pieces sends
// the first half of the answer at once and the rest MS later; cme answers with
// +CME ERROR: CODE; silence answers nothing (and echoes nothing); noecho leaves the
// echo out; unsolicited puts a line no command asked for before the answer.
// Lines starting with '#' and blank lines are skipped.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace adchost {

struct PhoneStep {
    std::optional<std::chrono::milliseconds> delay;
    std::chrono::milliseconds late{0};
    std::optional<std::chrono::milliseconds> pieces;
    std::optional<int> cme;
    bool silence = false;
    bool noEcho = false;
    bool unsolicited = false;
};

struct PhoneSchedule {
    std::map<std::size_t, PhoneStep> steps;
    std::optional<std::size_t> hangupAt;

    bool Empty() const { return steps.empty() && !hangupAt; }
    // The schedule as text that ParsePhoneSchedule reads back.
    std::string Text() const;
};

// False with `error` naming the line for text that is no schedule.
bool ParsePhoneSchedule(const std::string& text, PhoneSchedule& schedule, std::string& error);

// A random schedule over the first `commands` commands, the same for the same seed.
// Delays and lateness are drawn up to `longest`.
PhoneSchedule RandomPhoneSchedule(std::uint64_t seed, std::size_t commands,
                                  std::chrono::milliseconds longest);

// The line the phone sends unasked when a step says unsolicited.
inline constexpr const char* kUnsolicitedLine = "\r\n+CIEV: 7,1\r\n";

}  // namespace adchost
