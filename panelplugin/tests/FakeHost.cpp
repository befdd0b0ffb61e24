/*
 * Answers the plug-in's calls from scripted replies and records what it was sent. Plain C entries
 * carry no object pointer, so they reach the FakeHost through one file-wide pointer set by its
 * constructor. Each exchange logs the command, picks a reply, fills the answer buffer and keeps
 * the error text for a later ErrorText call.
 */
#include "FakeHost.h"
#include "PlatformForTest.h"

#include <cstring>

namespace adcpaneltest {

namespace {
FakeHost* current = nullptr;
}

FakeHost::FakeHost() { current = this; }
// Clears the pointer unconditionally, so keep one FakeHost alive at a time and let it outlast
// every call through its table.
FakeHost::~FakeHost() { current = nullptr; }

std::vector<adcpanel::HostFunction> FakeHost::Table(bool withErrorText, bool withSend) const
{
    std::vector<adcpanel::HostFunction> table(adcpanel::FuncInterfaceEntries, nullptr);
    if (withErrorText)
        table[adcpanel::ErrorTextEntry] = reinterpret_cast<adcpanel::HostFunction>(&FakeHost::ErrorText);
    if (withSend)
        table[adcpanel::SendAndAnswerEntry] =
            reinterpret_cast<adcpanel::HostFunction>(&FakeHost::SendAndAnswer);
    return table;
}

adcpanel::ShowLineFunction FakeHost::ShowLine() { return &FakeHost::RecordLine; }

std::vector<std::string> FakeHost::Commands() const
{
    std::vector<std::string> commands;
    for (const SentCommand& s : sent) commands.push_back(s.command);
    return commands;
}

std::uint8_t FakeHost::SendAndAnswer(std::int32_t zero, std::int32_t length, const char* command,
                                     std::uint16_t* hostWord, char* answer, adcpanel::ComHandleType handle)
{
    FakeHost& host = *current;
    bool zeroed = true;
    // Checked before the reply is written; the caller's buffer must hold AnswerBufferSize bytes.
    for (std::size_t i = 0; i < adcpanel::AnswerBufferSize; ++i) zeroed = zeroed && answer[i] == '\0';
    host.sent.push_back({zero, length, command, handle, zeroed, host.lines.size()});
    if (hostWord != nullptr) *hostWord = 0xBEEF;
    // The count rises before the comparison, so failExchange 2 fails the second exchange and 0
    // never matches.
    const Reply& reply = ++host.exchanges == host.failExchange ? host.failure : host.ReplyTo(command);
    // No terminator is added; a shorter answer ends at the zeros the caller left.
    std::memcpy(answer, reply.answer.data(), std::min(reply.answer.size(), adcpanel::AnswerBufferSize));
    host.errorText_ = reply.errorText;
    if (reply.result == 0) SetLastSystemError(reply.systemError);
    return reply.result;
}

const char* FakeHost::ErrorText() { return current->errorText_.c_str(); }

void FakeHost::RecordLine(const char* text, std::uint8_t flag) { current->lines.push_back({text, flag}); }

}  // namespace adcpaneltest
