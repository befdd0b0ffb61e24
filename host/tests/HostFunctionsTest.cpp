/*
 * Runs the host's function table against a simulated phone and checks the result byte, the answer
 * buffer, errno and the error text of its calls. The fixture opens the phone's line, registers it
 * for an integer handle, and then takes the two function pointers out of the table. The tests send
 * commands through those pointers, so the handle has to stay registered until TearDown gives it
 * back. Faults set on the phone model decide which commands go unanswered, fail or get an overlong
 * answer.
 */
#include "HostFunctions.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "HostTestSupport.h"
#include "PhoneSim.h"
#include "SerialLine.h"

using namespace std::chrono_literals;
using adchost::FaultKind;
using adchost::PhoneModel;

namespace {

// Calls through the table exactly as the plug-in does.
class HostFunctionTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failure here skips the test body but not TearDown, which then runs with the handle
        // still at -1.
        ASSERT_TRUE(adchosttest::Connected(sim, line));
        line.SetTimeout(2000ms);
        handle = adchost::RegisterConnection(line);
        table = adchost::MakeFunctionTable();
        send = reinterpret_cast<adchost::SendAndAnswerFunc>(table[adchost::kSendAndAnswerEntry]);
        errorText = reinterpret_cast<adchost::ErrorTextFunc>(table[adchost::kErrorTextEntry]);
        // A buffer with room behind the 1000 bytes, to see that nothing lands there.
        buffer.assign(adchost::kAnswerBufferBytes + 64, '\xAA');
    }
    void TearDown() override { adchost::UnregisterConnection(handle); }

    unsigned char Send(const std::string& command, std::int32_t comHandle)
    {
        // The marker value shows whether the call writes through the word pointer; it must come
        // back unchanged.
        std::uint16_t word = 0x1234;
        unsigned char r = send(0, static_cast<std::int32_t>(command.size()), command.c_str(), &word,
                               buffer.data(), comHandle);
        EXPECT_EQ(word, 0x1234);
        return r;
    }
    unsigned char Send(const std::string& command) { return Send(command, handle); }
    // Reads up to the first NUL. The 0xAA fill contains none, so the call must have terminated its
    // answer, even an empty one.
    std::string Answer() const { return buffer.data(); }
    bool TailUntouched() const
    {
        for (std::size_t i = adchost::kAnswerBufferBytes; i < buffer.size(); ++i)
            if (buffer[i] != '\xAA') return false;
        return true;
    }
    void Fault(const std::string& match, FaultKind kind, int code = 0)
    {
        adchosttest::AddFault(sim, match, kind, code);
    }

    adchost::PhoneSim sim;
    // Declared after the simulator, so it is destroyed before it.
    adchost::SerialLine line;
    std::int32_t handle = -1;
    std::array<void*, adchost::kFunctionTableEntries> table{};
    adchost::SendAndAnswerFunc send = nullptr;
    adchost::ErrorTextFunc errorText = nullptr;
    std::vector<char> buffer;
};

}  // namespace

TEST_F(HostFunctionTable, HoldsOnlyTheErrorTextAndSendAndAnswerEntries)
{
    for (std::size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        // The positions are literal numbers, so a table filled at other places fails here even if
        // the constants used in SetUp move along with it.
        EXPECT_EQ(table[i] != nullptr, i == 3 || i == 54);
    }
    EXPECT_NE(handle, -1);
}

TEST_F(HostFunctionTable, ACompletedExchangeLeavesTheAnswerAndNoError)
{
    struct Case {
        const char* command;
        const char* answer;
    } cases[] = {
        {"at@utasensor:srv_read(TBAT, TRUE)", "\r\nsrv_read: 25\r\n\r\nOK\r\n"},
        {"at@utasensor:srv_open(TRF)", "\r\n+CME ERROR: 100\r\n"},
        {"at@utasensor:bogus(TRF)", "\r\nERROR\r\n"},
    };
    // An error reported by the phone is still a completed exchange: the result is 1, the error
    // text stays clear and the code appears only in the answer.
    Fault("srv_open(TRF)", FaultKind::CmeError, 100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(Send(c.command), 1);
        EXPECT_EQ(Answer(), c.answer);
        EXPECT_STREQ(errorText(), "No errors");
        EXPECT_TRUE(TailUntouched());
    }
}

TEST_F(HostFunctionTable, FailedExchangesGiveResultZeroAndSayWhy)
{
    Fault("srv_open(IDBAT)", FaultKind::Silence);
    Fault("close(TBBIC)", FaultKind::Hangup);
    // Keeps the wait for the silent command short; it is raised again before the next exchange.
    line.SetTimeout(100ms);

    EXPECT_EQ(Send("at@utasensor:srv_open(IDBAT)"), 0);
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_NE(std::string(errorText()).find("timeout"), std::string::npos) << errorText();
    EXPECT_EQ(Answer(), "");

    // A success in between clears the text again.
    line.SetTimeout(2000ms);
    EXPECT_EQ(Send("AT"), 1);
    EXPECT_STREQ(errorText(), "No errors");

    EXPECT_EQ(Send("at@utasensor:close(TBBIC)"), 0);
    EXPECT_EQ(errno, EIO);
    EXPECT_NE(std::string(errorText()).find("hung up"), std::string::npos) << errorText();
    EXPECT_TRUE(TailUntouched());
}

// However much the phone puts before its value, the buffer keeps the answer's last
// lines, whole, up to its final one: the value is never lost to junk before it.
TEST_F(HostFunctionTable, AnAnswerLongerThanTheBufferKeepsItsLastWholeLines)
{
    // The value and final OK take 25 bytes, so 995 bytes of junk would fit alone but make 1020
    // with them, just over the 999 characters the buffer can hold.
    for (int junk : {995, 3000, 64 * 1024}) {
        SCOPED_TRACE(std::to_string(junk) + " bytes of junk before the value");
        sim.Configure([&](PhoneModel& m) {
            // Without this the fault of the previous pass would still be set for the same command.
            m.ClearFaults();
            m.AddFault({"VBATTYP", FaultKind::LongAnswer, junk});
        });
        buffer.assign(adchost::kAnswerBufferBytes + 64, '\xAA');
        EXPECT_EQ(Send("at@meas:get_adc_log_ch(VBATTYP, FALSE, 0) "), 1);
        // After the refill this byte is 0xAA, so a NUL here was written by this call.
        EXPECT_EQ(buffer[adchost::kAnswerBufferBytes - 1], '\0');
        const std::string answer = Answer();
        EXPECT_LT(answer.size(), adchost::kAnswerBufferBytes);
        // Dropping the partial first line may cost some room, but at least 901 characters must
        // remain.
        EXPECT_GT(answer.size(), adchost::kAnswerBufferBytes - 100);
        EXPECT_TRUE(answer.ends_with("\r\nresult: 3800000\r\n\r\nOK\r\n")) << answer;
        // Cut where a line begins.
        EXPECT_TRUE(answer.starts_with("\r\n") || answer.starts_with("+INFO: line ")) << answer.substr(0, 40);
        EXPECT_TRUE(TailUntouched());
        EXPECT_STREQ(errorText(), "No errors");
    }
}

TEST_F(HostFunctionTable, SendsExactlyTheGivenLengthOfTheCommand)
{
    const char* command = "AT+EXTRA";
    std::uint16_t word = 0;
    // Length 2 cuts "AT+EXTRA" to "AT", although the string goes on without a terminator there.
    EXPECT_EQ(send(0, 2, command, &word, buffer.data(), handle), 1);
    ASSERT_TRUE(sim.WaitForCommands(1, 1s));
    EXPECT_EQ(sim.Commands(), std::vector<std::string>{"AT"});
    EXPECT_EQ(Answer(), "\r\nOK\r\n");
}

TEST_F(HostFunctionTable, RejectsAnUnknownHandleAndUnusableArguments)
{
    EXPECT_EQ(Send("AT", handle + 1000), 0);
    EXPECT_EQ(errno, EBADF);
    EXPECT_NE(std::string(errorText()).find(std::to_string(handle + 1000)), std::string::npos) << errorText();
    EXPECT_EQ(Answer(), "");
    EXPECT_TRUE(TailUntouched());

    std::uint16_t word = 0;
    EXPECT_EQ(send(0, 2, nullptr, &word, buffer.data(), handle), 0);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_STRNE(errorText(), "No errors");
    EXPECT_EQ(send(0, 2, "AT", &word, nullptr, handle), 0);
    EXPECT_EQ(send(0, -1, "AT", &word, buffer.data(), handle), 0);
    // Covers all four calls above: each was refused before anything reached the phone.
    EXPECT_TRUE(sim.Commands().empty());
}
