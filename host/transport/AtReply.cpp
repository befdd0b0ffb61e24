#include "AtReply.h"

namespace adchost {

namespace {

bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

}  // namespace

bool IsFinalResultLine(std::string_view line)
{
    if (line == "OK" || line == "ERROR") return true;
    for (std::string_view code : {std::string_view("+CME ERROR"), std::string_view("+CMS ERROR")}) {
        if (line == code) return true;
        if (StartsWith(line, code) && line.size() > code.size() && line[code.size()] == ':') return true;
    }
    return false;
}

bool IsCommandLine(std::string_view line)
{
    line = Trim(line);
    return line.size() >= 2 && (line[0] == 'A' || line[0] == 'a') && (line[1] == 'T' || line[1] == 't');
}

bool IsEchoOf(std::string_view line, std::string_view command) { return Trim(line) == Trim(command); }

AtReply::AtReply(std::string command, bool echoRequired, std::size_t keep)
    : command_(std::move(command)),
      echoRequired_(echoRequired),
      keep_(keep),
      state_(echoRequired ? State::BeforeEcho : State::Answer)
{
}

void AtReply::Keep(std::string bytes)
{
    kept_ += bytes.size();
    lines_.push_back(std::move(bytes));
    while (kept_ > keep_ && !lines_.empty()) {
        kept_ -= lines_.front().size();
        lines_.pop_front();
        truncated_ = true;
    }
}

AtReply::Taken AtReply::Take(const AtLine& line)
{
    if (state_ == State::Done || line.stale) return Taken::Dropped;
    if (!line.cut && IsEchoOf(line.text, command_)) {
        // The phone took the command up here: what came before is not its answer.
        lines_.clear();
        kept_ = 0;
        echoSeen_ = true;
        state_ = State::Answer;
        return Taken::Echo;
    }
    const bool final = !line.cut && IsFinalResultLine(line.text);
    if (IsCommandLine(line.text)) {
        lines_.clear();
        kept_ = 0;
        state_ = State::OtherCommand;
        return Taken::Dropped;
    }
    switch (state_) {
    case State::OtherCommand:
        if (final) state_ = echoRequired_ ? State::BeforeEcho : State::Answer;
        return Taken::Dropped;
    case State::BeforeEcho:
        if (final) ++finalsWithoutEcho_;
        return Taken::Dropped;
    default:
        break;
    }
    Keep(line.Bytes());
    if (!final) return Taken::Answer;
    state_ = State::Done;
    complete_ = true;
    finalLine_ = line.text;
    return Taken::Final;
}

std::string AtReply::Text(std::string_view partial) const
{
    std::string text;
    text.reserve(kept_ + partial.size());
    for (const std::string& l : lines_) text += l;
    if (!complete_ && state_ == State::Answer) text += partial;
    return text;
}

}  // namespace adchost
