#include "SensorChannel.h"

#include <cstring>
#include <limits>

#include "Dialogs.h"
#include "HostBindings.h"
#include "SysUtils.h"

namespace adcpanel {

// ReportHostError sets this on its error-text path; a later successful exchange does not clear it.
std::string LastErrorText;

namespace {

constexpr const char* RejectedBeforeCommunication =
    "Error! Probably rejected before any communication was made";

struct Exchange {
    bool sent = false;  // the host's function ran and reported success
    std::string answer;
    // The host wrote bytes behind the answer's first zero byte: a zero inside it.
    bool zeroInside = false;
};

// Measures with strlen, as RunExchange does, so both see the same length even if the string holds
// an embedded zero. The strict comparison keeps one byte for the terminator.
bool CommandFits(const std::string& command)
{
    if (std::strlen(command.c_str()) < CommandBufferSize) return true;
    ShowStatusLine(
        "Error : Command not sent, it is longer than " + vcl::IntToStr(CommandBufferSize - 1) + " characters",
        1);
    return false;
}

// Runs one exchange with buffers that live only for this call. A host without a
// send-and-answer function fails the exchange as a host failure does.
Exchange RunExchange(const std::string& command)
{
    char commandBuffer[CommandBufferSize] = {};
    char answerBuffer[AnswerBufferSize] = {};
    std::uint16_t hostWord = 0;
    std::size_t length = std::strlen(command.c_str());
    std::memcpy(commandBuffer, command.c_str(), length);

    Exchange result;
    SendAndAnswerFunction send = HostSendAndAnswerFunction();
    if (send == nullptr ||
        send(0, static_cast<std::int32_t>(length), commandBuffer, &hostWord, answerBuffer, ComHandle) == 0) {
        ReportHostError();
        return result;
    }
    result.sent = true;
    // The host is not trusted to leave a terminator inside the buffer.
    const std::size_t answered = strnlen(answerBuffer, AnswerBufferSize);
    result.answer.assign(answerBuffer, answered);
    static const char zeros[AnswerBufferSize] = {};
    result.zeroInside = std::memcmp(answerBuffer + answered, zeros, AnswerBufferSize - answered) != 0;
    return result;
}

bool IsControlByte(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

// The text behind the key on the key's own line, when it is a clean value: a
// host that does not filter the phone's unsolicited lines passes them into the
// answer, and a number on another line than the key's is never the key's; a
// control byte, a zero among them, is a corrupted value, not a shorter one.
bool ValueBehindKey(const Exchange& exchange, const std::string& key, std::string& value)
{
    const std::string& answer = exchange.answer;
    const std::size_t at = answer.find(key);
    if (at == std::string::npos) return false;
    const std::size_t from = at + key.size();
    const std::size_t end = answer.find_first_of("\r\n", from);
    if (end == std::string::npos && exchange.zeroInside) return false;
    value = answer.substr(from, end == std::string::npos ? std::string::npos : end - from);
    for (char c : value)
        if (IsControlByte(c)) return false;
    return true;
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

}  // namespace

void ShowStatusLine(const std::string& text, std::uint8_t flag)
{
    if (ShowLineFunc != nullptr) ShowLineFunc(text.c_str(), flag);
}

void ReportOk() { ShowStatusLine("OK", 1); }

void ReportHostError()
{
    ErrorTextFunction errorText = HostErrorTextFunction();
    if (errorText == nullptr) {
        int code = vcl::GetLastSystemError();
        vcl::MessageBox(vcl::SysErrorMessage(code), "", vcl::MbIconError | vcl::MbOk);
        return;
    }
    const char* text = errorText();
    // A std::string cannot be built from a null pointer, so a null text becomes an empty one.
    std::string copy = text != nullptr ? std::string(text) : std::string();
    // The exchange failed although the host has no error on record; the line then goes out with
    // flag 0 instead of 1.
    if (copy == NoErrorsText) {
        LastErrorText = RejectedBeforeCommunication;
        ShowStatusLine(LastErrorText, 0);
    } else {
        LastErrorText = copy;
        ShowStatusLine(LastErrorText, 1);
    }
}

bool SendSensorCommand(const std::string& command)
{
    ShowStatusLine("Writing DOZ Command to Target", 1);
    ShowStatusLine(command, 1);
    if (!CommandFits(command)) return false;
    Exchange exchange = RunExchange(command);
    if (!exchange.sent) return false;
    // The match is case-sensitive and may sit anywhere: "srv_open: already open" counts, "ok" does
    // not.
    if (Contains(exchange.answer, "OK") || Contains(exchange.answer, "already open")) {
        ReportOk();
        return true;
    }
    ShowStatusLine("Error : Sensor not supported!!!\n", 1);
    return false;
}

std::string QueryAdcValue(const std::string& command, const std::string& key)
{
    std::string value = NoValueReceived;
    if (!CommandFits(command)) return value;
    Exchange exchange = RunExchange(command);
    if (!exchange.sent) return value;
    const std::string& answer = exchange.answer;
    if (Contains(answer, "OK") || Contains(answer, "WARNING")) {
        std::string behindKey;
        if (ValueBehindKey(exchange, key, behindKey)) {
            std::int32_t number = -1;
            bool found = false;
            ParseResultNumber(behindKey.c_str(), &number, &found);
            if (found) value = vcl::IntToStr(number);
        }
        ShowStatusLine(command + ": " + answer, 1);
    } else {
        ShowStatusLine(command + " Failed data:" + answer, 1);
    }
    return value;
}

// For ": -25 mV" the first digit is at index 3 with '-' before it, so the number is -25 and the
// count is 5.
std::int32_t ParseResultNumber(const char* text, std::int32_t* number, bool* found)
{
    std::int32_t count = 0;
    if (text != nullptr) {
        const char* digit = text;
        while (*digit != '\0' && (*digit < '0' || *digit > '9')) ++digit;
        if (*digit != '\0') {
            bool negative = digit != text && digit[-1] == '-';
            // A run of digits beyond the 32-bit range is no number at all: a clipped or
            // wrapped value would be shown as if the phone had measured it.
            constexpr std::int64_t limit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
            std::int64_t magnitude = 0;
            const char* end = digit;
            for (; *end >= '0' && *end <= '9'; ++end) {
                // Stops growing once past the limit, so the 64-bit value cannot overflow however
                // long the run is; the loop still walks to the last digit.
                if (magnitude <= limit) magnitude = magnitude * 10 + (*end - '0');
            }
            // `limit` is 2147483648, which fits only with a minus sign; the largest positive
            // number is 2147483647.
            bool fits = negative ? magnitude <= limit : magnitude < limit;
            if (fits) {
                if (number != nullptr) *number = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
                count = static_cast<std::int32_t>(end - text);
            }
        }
    }
    if (found != nullptr) *found = count != 0;
    return count;
}

}  // namespace adcpanel
