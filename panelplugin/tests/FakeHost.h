#pragma once
// A scripted stand-in for the host test application and its phone: a function
// table whose entries 3 and 54 play a chat (expected command -> answer, result
// byte, error text), and a recorded status line. The functions are plain C
// functions, so the same fake serves the plug-in's units and the loaded module.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "HostInterface.h"

namespace adcpaneltest {

struct Reply {
    std::string answer;                   // written into the answer buffer as is, at most 1000 bytes
    std::uint8_t result = 1;              // the send-and-answer function's result byte
    std::string errorText = "No errors";  // what entry 3 says afterwards
    int systemError = 0;                  // system error left behind by a failing exchange
};

struct StatusLine {
    std::string text;
    std::uint8_t flag;
    bool operator==(const StatusLine&) const = default;
};

struct SentCommand {
    std::int32_t zero;
    std::int32_t length;
    std::string command;
    adcpanel::ComHandleType handle;
    bool answerBufferZeroed;
    std::size_t linesBefore;  // status lines shown before this exchange's answer came
};

class FakeHost {
public:
    FakeHost();  // becomes the host the C entries talk to
    ~FakeHost();
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    // The reply to one command; commands without a script get `unscripted`.
    void Script(const std::string& command, Reply reply) { chat_[command] = std::move(reply); }
    void ClearScript() { chat_.clear(); }
    Reply unscripted{"\r\nERROR\r\n"};
    // What the fake answers to `command`.
    const Reply& ReplyTo(const std::string& command) const
    {
        auto it = chat_.find(command);
        return it != chat_.end() ? it->second : unscripted;
    }
    // Exchange number `failExchange` (1-based, counted in `exchanges`) fails with
    // `failure`, whatever its script says; 0: none does.
    std::size_t exchanges = 0;
    std::size_t failExchange = 0;
    Reply failure{"", 0, "The phone did not answer"};

    // A table of FuncInterfaceEntries entries holding entries 3 and 54 as asked.
    std::vector<adcpanel::HostFunction> Table(bool withErrorText = true, bool withSend = true) const;
    static adcpanel::ShowLineFunction ShowLine();

    std::vector<SentCommand> sent;
    std::vector<StatusLine> lines;
    std::vector<std::string> Commands() const;

private:
    static std::uint8_t SendAndAnswer(std::int32_t zero, std::int32_t length, const char* command,
                                      std::uint16_t* hostWord, char* answer, adcpanel::ComHandleType handle);
    static const char* ErrorText();
    static void RecordLine(const char* text, std::uint8_t flag);

    std::map<std::string, Reply> chat_;
    std::string errorText_ = "No errors";
};

}  // namespace adcpaneltest
