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

AtReply::AtReply(std::string_view command, bool echoRequired, std::size_t keep)
    : command_(command),
      echoRequired_(echoRequired),
      keep_(keep),
      state_(echoRequired ? State::BeforeEcho : State::Answer)
{
    text_.reserve(128);
}

void AtReply::Keep(const AtLine& line)
{
    text_.append(line.text).append(line.end);
    // The oldest lines go a batch at a time, so that a babbling phone costs no copy
    // of the whole text per line.
    if (text_.size() <= 2 * keep_ + 1) return;
    text_.erase(0, KeptFrom());
    truncated_ = true;
}

std::size_t AtReply::KeptFrom() const
{
    if (text_.size() <= keep_) return 0;
    auto isEnd = [](char c) { return c == '\r' || c == '\n'; };
    std::size_t at = text_.size() - keep_;
    while (at < text_.size() && !(isEnd(text_[at - 1]) && !isEnd(text_[at]))) ++at;
    return at;
}

void AtReply::Forget() { text_.clear(); }

AtReply::Taken AtReply::Take(const AtLine& line)
{
    if (state_ == State::Done || line.stale) return Taken::Dropped;
    if (!line.cut && IsEchoOf(line.text, command_)) {
        // The phone took the command up here: what came before is not its answer.
        Forget();
        echoSeen_ = true;
        state_ = State::Answer;
        return Taken::Echo;
    }
    const bool final = !line.cut && IsFinalResultLine(line.text);
    if (IsCommandLine(line.text)) {
        Forget();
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
    Keep(line);
    if (!final) return Taken::Answer;
    state_ = State::Done;
    complete_ = true;
    finalLine_ = line.text;
    return Taken::Final;
}

std::string AtReply::Text(std::string_view partial) const
{
    std::string text = text_.substr(KeptFrom());
    if (!complete_ && state_ == State::Answer) text += partial;
    return text;
}

std::string AtReply::ReleaseText()
{
    text_.erase(0, KeptFrom());
    return std::move(text_);
}

}  // namespace adchost
