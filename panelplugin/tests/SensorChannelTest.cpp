/*
 * Checks how an answer or a failed exchange with the host turns into a return value, status lines
 * and the kept error text. The tests script a reply for a command text in the fake host, call
 * SendSensorCommand or QueryAdcValue, then compare what the fake recorded with the expected lines.
 * Both calls treat a failed exchange alike, but a sensor command announces itself with two lines
 * before sending, while a query shows just its outcome. The last tests call ParseResultNumber
 * directly, without a host. Recorded lines and sent commands pile up in the fake, so a test that
 * runs several cases clears what it counts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "PlatformForTest.h"
#include "PluginFixture.h"
#include "SensorChannel.h"

namespace adcpaneltest {
namespace {

using adcpanel::QueryAdcValue;
using namespace std::string_literals;
using adcpanel::SendSensorCommand;

const std::string kCommand = "at@utasensor:srv_open(TBAT)";
// Stands in for the host's own text when an exchange fails although the host reports exactly "No
// errors". It is shown with flag 0, where the other lines expected here carry 1.
constexpr const char* kRejected = "Error! Probably rejected before any communication was made";

class SensorCommandTest : public PluginFixture {};

TEST_F(SensorCommandTest, AcceptedAnswersGiveTrueAndThreeStatusLines)
{
    // Acceptance is a case-sensitive search anywhere in the answer: "xxOKxx" passes because it
    // contains OK, while "ok" and "Already Open" fail. An already open sensor counts as success.
    struct Case {
        const char* answer;
        bool accepted;
    } cases[] = {
        {"\r\nOK\r\n", true},    {"srv_open: already open", true}, {"xxOKxx", true}, {"\r\nok\r\n", false},
        {"Already Open", false}, {"\r\nERROR\r\n", false},         {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        host.lines.clear();
        host.Script(kCommand, {c.answer});
        EXPECT_EQ(SendSensorCommand(kCommand), c.accepted);
        std::vector<StatusLine> expected = {{"Writing DOZ Command to Target", 1}, {kCommand, 1}};
        // The third line is a fixed text for either outcome; the phone's raw answer is not
        // repeated in it.
        expected.push_back(c.accepted ? StatusLine{"OK", 1}
                                      : StatusLine{"Error : Sensor not supported!!!\n", 1});
        EXPECT_EQ(host.lines, expected);
    }
}

TEST_F(SensorCommandTest, HandsTheHostTheCommandItsLengthAndTheHandle)
{
    host.Script(kCommand, {"OK"});
    // A negative value other than the default -1 shows that the handle reaches the host unchanged,
    // sign included.
    _SetComHandle(-12345);
    ASSERT_TRUE(SendSensorCommand(kCommand));
    ASSERT_EQ(host.sent.size(), 1u);
    const SentCommand& s = host.sent[0];
    EXPECT_EQ(s.zero, 0);
    // The length leaves out the terminating zero: 27 for this command.
    EXPECT_EQ(s.length, static_cast<std::int32_t>(kCommand.size()));
    EXPECT_EQ(s.command, kCommand);
    EXPECT_EQ(s.handle, -12345);
    EXPECT_TRUE(s.answerBufferZeroed);
}

TEST_F(SensorCommandTest, ComHandleIsMinusOneUntilTheHostSetsOne)
{
    // Attaching must leave the handle at -1. The function table bound earlier stays in use, since
    // the command below still reaches the fake without a new _SetFuncInterface call.
    adcpanel::DllProcessAttach(nullptr);
    _SetShowLineFunc(FakeHost::ShowLine());
    SendSensorCommand(kCommand);
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0].handle, -1);
}

TEST_F(SensorCommandTest, FailedExchangeShowsTheHostsErrorText)
{
    // Only the exact text "No errors" is replaced by the rejection message. A different case, a
    // trailing blank or an empty text is shown as the host gave it, with flag 1.
    struct Case {
        const char* errorText;
        StatusLine line;
    } cases[] = {
        {"No errors", {kRejected, 0}},
        {"Timeout on COM3", {"Timeout on COM3", 1}},
        {"no errors", {"no errors", 1}},
        {"No errors ", {"No errors ", 1}},
        {"", {"", 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.errorText);
        host.lines.clear();
        // The answer says OK but the result byte is 0: the byte decides first, so the answer must
        // not turn the failure into a success.
        host.Script(kCommand, {"OK", 0, c.errorText});
        EXPECT_FALSE(SendSensorCommand(kCommand));
        ASSERT_EQ(host.lines.size(), 3u);
        EXPECT_EQ(host.lines[2], c.line);
        EXPECT_EQ(adcpanel::LastErrorText, c.line.text);
        EXPECT_TRUE(presenter.messageBoxes.empty());
    }
}

TEST_F(SensorCommandTest, FailedExchangeWithoutErrorTextFunctionShowsTheSystemMessage)
{
    Bind(false, true);
    // A marker value: the message box path must leave LastErrorText alone, so this text has to
    // survive both failures below.
    adcpanel::LastErrorText = "earlier";
    // The last member is the system error the fake leaves behind; with no error text function, the
    // message shown is the system's text for that code.
    host.Script(kCommand, {"", 0, "", FileNotFoundError()});
    EXPECT_FALSE(SendSensorCommand(kCommand));
    ASSERT_EQ(presenter.messageBoxes.size(), 1u);
    EXPECT_EQ(presenter.messageBoxes[0].text, FileNotFoundText());
    EXPECT_EQ(presenter.messageBoxes[0].caption, "");
    EXPECT_EQ(presenter.messageBoxes[0].style, vcl::MbIconError | vcl::MbOk);
    EXPECT_EQ(host.lines.size(), 2u) << "nothing beyond the two lines before sending";
    EXPECT_EQ(adcpanel::LastErrorText, "earlier");

    host.lines.clear();
    // Even an answer holding both OK and a value gives no value when the result byte is 0.
    host.Script("q", {"OK result 5", 0, "", FileNotFoundError()});
    EXPECT_EQ(QueryAdcValue("q", "result"), adcpanel::NoValueReceived);
    // The presenter keeps its earlier record, so the query's box is the second one.
    ASSERT_EQ(presenter.messageBoxes.size(), 2u);
    EXPECT_EQ(presenter.messageBoxes[1].text, FileNotFoundText());
    EXPECT_TRUE(host.lines.empty()) << "a query shows no line of its own before sending";
    EXPECT_EQ(adcpanel::LastErrorText, "earlier");
}

TEST_F(SensorCommandTest, NullErrorTextReadsAsEmpty)
{
    static auto nullText = []() -> const char* { return nullptr; };
    auto table = host.Table(false, true);
    // The unary plus turns the captureless lambda into a plain function pointer, which
    // reinterpret_cast needs; a lambda object cannot be cast this way.
    table[adcpanel::ErrorTextEntry] = reinterpret_cast<adcpanel::HostFunction>(+nullText);
    // The size is passed in bytes, not in entries.
    _SetFuncInterface(table.data(), static_cast<std::int32_t>(table.size() * sizeof table[0]));
    host.Script(kCommand, {"", 0});
    EXPECT_FALSE(SendSensorCommand(kCommand));
    // An empty text is not "No errors", so the line stays empty with flag 1 instead of becoming
    // the rejection message.
    EXPECT_EQ(host.lines.back(), (StatusLine{"", 1}));
}

TEST_F(SensorCommandTest, WithoutSendFunctionTheExchangeFailsAndNothingIsCalled)
{
    Bind(true, false);
    EXPECT_FALSE(SendSensorCommand(kCommand));
    EXPECT_EQ(QueryAdcValue("at@meas:get_adc_log_ch(IDACC, FALSE, 0)", "result"), adcpanel::NoValueReceived);
    EXPECT_TRUE(host.sent.empty());
    ASSERT_FALSE(host.lines.empty());
    // With nothing to call, the failure takes the usual path: the host's text is still "No
    // errors", which becomes the rejection line.
    EXPECT_EQ(host.lines.back(), (StatusLine{kRejected, 0}));
}

TEST_F(SensorCommandTest, CommandsOfBufferSizeOrLongerAreRefusedUnsent)
{
    host.unscripted = {"OK"};
    // 999 characters is the longest command that is sent; the loop below starts at 1000, the first
    // length refused.
    std::string fits(999, 'a');
    EXPECT_TRUE(SendSensorCommand(fits));
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0].command, fits);

    const StatusLine refused{"Error : Command not sent, it is longer than 999 characters", 1};
    for (std::size_t length : {1000u, 1001u, 5000u}) {
        SCOPED_TRACE(length);
        host.sent.clear();
        host.lines.clear();
        std::string tooLong(length, 'b');
        // A sensor command is announced as every other one before it is refused.
        EXPECT_FALSE(SendSensorCommand(tooLong));
        EXPECT_EQ(host.lines,
                  (std::vector<StatusLine>{{"Writing DOZ Command to Target", 1}, {tooLong, 1}, refused}));
        host.lines.clear();
        EXPECT_EQ(QueryAdcValue(tooLong, "result"), adcpanel::NoValueReceived);
        // A query makes no announcement, so the refusal is its only line.
        EXPECT_EQ(host.lines, (std::vector<StatusLine>{refused}));
        EXPECT_TRUE(host.sent.empty());
    }
}

TEST_F(SensorCommandTest, WithoutShowLineFunctionResultsStayTheSame)
{
    _SetShowLineFunc(nullptr);
    host.Script(kCommand, {"OK"});
    host.Script("q", {"OK result 5"});
    host.Script("fail", {"", 0, "No errors"});
    EXPECT_TRUE(SendSensorCommand(kCommand));
    EXPECT_EQ(QueryAdcValue("q", "result"), "5");
    EXPECT_FALSE(SendSensorCommand("fail"));
    // The error text is kept even when there is no function to show it.
    EXPECT_EQ(adcpanel::LastErrorText, kRejected);
    EXPECT_TRUE(host.lines.empty());
}

class QueryAdcValueTest : public PluginFixture {};

TEST_F(QueryAdcValueTest, ValueTextAndStatusLineFollowTheAnswer)
{
    // The trailing blank belongs to the command and reappears in the status line, before the
    // colon.
    const std::string q = "at@meas:get_adc_log_ch(VCHR, FALSE, 0) ";
    // Acceptance and value are judged separately. "OK value 5" is accepted but lacks the key, so
    // it gives no value; "ERROR result 5" has key and number but is not accepted. A minus counts
    // only when it touches the digits, so "- 7" reads as 7, and 2147483648 is one too large for 32
    // bits and gives no value.
    struct Case {
        const char* answer;
        const char* key;
        const char* value;
        bool accepted;
    } cases[] = {
        {"\r\nresult: -12\r\nOK\r\n", "result", "-12", true},
        {"WARNING result=42", "result", "42", true},
        {"OK result: none", "result", adcpanel::NoValueReceived, true},
        {"OK value 5", "result", adcpanel::NoValueReceived, true},
        {"ERROR result 5", "result", adcpanel::NoValueReceived, false},
        {"ok result 5", "result", adcpanel::NoValueReceived, false},
        {"OK result 007", "result", "7", true},
        {"OK result +7", "result", "7", true},
        {"OK result - 7", "result", "7", true},
        {"OK result -7", "result", "-7", true},
        {"OK result 3.9", "result", "3", true},
        {"OK result 0x1F", "result", "0", true},
        {"OK result 1 result 2", "result", "1", true},
        {"OK 9 result 2", "result", "2", true},
        {"OK 9 x", "", "9", true},
        {"OK result-5", "result", "-5", true},
        {"OK resultx\xB0"
         "12",
         "result", "12", true},
        {"OK single_shot: 25", "single_shot:", "25", true},
        {"OK srv_read(TBAT): 31", "srv_read", "31", true},
        {"OK result 2147483647", "result", "2147483647", true},
        {"OK result -2147483648", "result", "-2147483648", true},
        {"OK result 2147483648", "result", adcpanel::NoValueReceived, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        host.lines.clear();
        host.Script(q, {c.answer});
        EXPECT_EQ(QueryAdcValue(q, c.key), c.value);
        // The prefix depends on acceptance alone, not on whether a value was found, and the answer
        // follows whole, line breaks included.
        std::string line = q + (c.accepted ? ": " : " Failed data:") + c.answer;
        EXPECT_EQ(host.lines, (std::vector<StatusLine>{{line, 1}}));
    }
}

TEST_F(QueryAdcValueTest, FailedExchangeGivesNoValueAndTheHostError)
{
    host.Script("q", {"OK result 5", 0, "link down"});
    EXPECT_EQ(QueryAdcValue("q", "result"), adcpanel::NoValueReceived);
    EXPECT_EQ(host.lines, (std::vector<StatusLine>{{"link down", 1}}));
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0].length, 1);
    EXPECT_TRUE(host.sent[0].answerBufferZeroed);
}

TEST_F(QueryAdcValueTest, AnswerFillingTheWholeBufferIsNotReadPastIt)
{
    // 1000 bytes and no terminator: the last digits end at the buffer's end.
    std::string answer = "OK result " + std::string(adcpanel::AnswerBufferSize - 13, ' ') + "123";
    // 10 characters of "OK result ", 987 blanks and 3 digits make 1000.
    ASSERT_EQ(answer.size(), adcpanel::AnswerBufferSize);
    // The fake writes at most 1000 bytes, so the extra nines are cut off and must show up neither
    // in the value nor in the status line.
    host.Script("q", {answer + "999999"});
    EXPECT_EQ(QueryAdcValue("q", "result"), "123");
    ASSERT_EQ(host.lines.size(), 1u);
    EXPECT_EQ(host.lines[0].text, "q: " + answer);
}

TEST_F(QueryAdcValueTest, AnswerTextEndsAtItsFirstZeroByte)
{
    // The explicit length 11 keeps the zero byte and the text behind it; built from the bare
    // literal, the string would end after OK and the case would test nothing.
    host.Script("q", {std::string("OK\0result 5", 11)});
    EXPECT_EQ(QueryAdcValue("q", "result"), adcpanel::NoValueReceived);
    EXPECT_EQ(host.lines, (std::vector<StatusLine>{{"q: OK", 1}}));
}

// The value stands on the key's own line: a number on a later line (an unsolicited
// line a host let through, another field) is never the key's, and a control byte
// in the value, a zero byte among them, makes it no value rather than a shorter one.
TEST_F(QueryAdcValueTest, AValueIsTakenFromTheKeysOwnLineAndOnlyWhenItIsClean)
{
    const std::string q = "at@utasensor:srv_read(TBAT, TRUE)";
    // Some literals are split after an escape because the following characters would otherwise
    // join it: a zero escape followed by 34 would be read as one octal escape. The s suffix keeps
    // embedded zero bytes. A tab counts as a control byte, a byte above 127 does not, and a zero
    // byte matters only on the key's own line.
    struct Case {
        const char* name;
        std::string answer;
        const char* value;
    } cases[] = {
        {"no value, then an unsolicited line", "\r\nsrv_read: no value\r\n\r\n+CMTI: \"SM\",3\r\n\r\nOK\r\n",
         adcpanel::NoValueReceived},
        {"the number on the next line", "\r\nsrv_read:\r\n25\r\nOK\r\n", adcpanel::NoValueReceived},
        {"the line ended by CR alone", "\rsrv_read: 25\rOK\r", "25"},
        {"the line ended by LF alone", "\nsrv_read: 25\n4\nOK\n", "25"},
        {"the key on the last line, without an end", "OK\r\nsrv_read: 25", "25"},
        {"a zero byte inside the number",
         "WARNING\r\nsrv_read: 12\0"
         "34\r\nOK\r\n"s,
         adcpanel::NoValueReceived},
        {"a zero byte behind the value's line",
         "OK\r\nsrv_read: 12\r\n\0"
         "34"s,
         "12"},
        {"a control byte behind the digits", "OK\r\nsrv_read: 12\x02\r\n", adcpanel::NoValueReceived},
        {"an escape sequence in the line", "OK\r\nsrv_read: \x1b[1m12\r\n", adcpanel::NoValueReceived},
        {"a tab before the number", "OK\r\nsrv_read:\t12\r\n", adcpanel::NoValueReceived},
        {"a delete byte behind the number", "OK\r\nsrv_read: 12\x7f\r\n", adcpanel::NoValueReceived},
        {"a byte above 127 in the line",
         "OK\r\nsrv_read: 12 \xB0"
         "C\r\n",
         "12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.Script(q, {c.answer});
        EXPECT_EQ(QueryAdcValue(q, "srv_read"), c.value);
    }
}

TEST(ParseResultNumber, FindsTheFirstNumberAndCountsToItsEnd)
{
    // The count runs from the start of the text to the end of the number: ": -12" gives 5. Leading
    // zeros do not cause overflow, so 2 characters plus 20 digits give 22. A first number out of
    // range ends the search with 0, even when a valid one follows.
    struct Case {
        const char* text;
        std::int32_t count;
        std::int32_t number;  // unchanged -99 when none
    } cases[] = {
        {"", 0, -99},
        {"abc", 0, -99},
        {"-", 0, -99},
        {"12", 2, 12},
        {"-12", 3, -12},
        {": -12\r\n", 5, -12},
        {"a-b3", 4, 3},
        {"--3", 3, -3},
        {"- 3", 3, 3},
        {"+3", 2, 3},
        {"007x", 3, 7},
        {"3.9", 1, 3},
        {"0x1F", 1, 0},
        {"\xB0\xFF 5", 4, 5},
        {"2147483647", 10, 2147483647},
        {"-2147483648", 11, INT32_MIN},
        {"x 00000000002147483647", 22, 2147483647},
        {"2147483648", 0, -99},
        {"-2147483649", 0, -99},
        {"99999999999999999999999999 1", 0, -99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::int32_t number = -99;
        // Starts as the opposite of the expected result, so the check passes only if the function
        // writes the flag in both cases.
        bool found = !c.count;
        EXPECT_EQ(adcpanel::ParseResultNumber(c.text, &number, &found), c.count);
        EXPECT_EQ(number, c.number);
        EXPECT_EQ(found, c.count != 0);
        number = -99;
        // The found pointer is optional; the count alone then tells whether there was a number.
        EXPECT_EQ(adcpanel::ParseResultNumber(c.text, &number, nullptr), c.count) << "without found pointer";
    }
}

TEST(ParseResultNumber, NullTextHasNoNumber)
{
    std::int32_t number = 5;
    // Starts true so that the call has to clear it, while the number must keep its 5.
    bool found = true;
    EXPECT_EQ(adcpanel::ParseResultNumber(nullptr, &number, &found), 0);
    EXPECT_FALSE(found);
    EXPECT_EQ(number, 5);
}

}  // namespace
}  // namespace adcpaneltest
