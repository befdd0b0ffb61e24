/*
 * Puts commands straight to a PhoneModel through Answer, with no terminal between, and compares
 * the fields of the reply: text, echo, hangup, lateness and the size of the part sent at once.
 * Every test sets up a model of its own through setters or faults before it asks, so no setting
 * carries over from one test to another. Within a test the model keeps its state from command to
 * command, which the echo and fault tests rely on. Expected texts are compared byte for byte, line
 * ends included.
 */
#include "PhoneModel.h"

#include <gtest/gtest.h>

#include <string>

using adchost::Fault;
using adchost::FaultKind;
using adchost::PhoneModel;
using adchost::ServiceAnswer;
using adchost::ServiceOp;

namespace {

// The information line and the final OK each bring their own CR LF before and after, so
// Ok("result: 22") is "\r\nresult: 22\r\n\r\nOK\r\n", with an empty line in the middle.
std::string Ok(const std::string& info) { return "\r\n" + info + "\r\n\r\nOK\r\n"; }

const std::string kOk = "\r\nOK\r\n";
const std::string kError = "\r\nERROR\r\n";

}  // namespace

// The resistance behind a row can be worked back from it: TBAT at 40000 gives 400000, so R is
// 10000, and TRF at 1 gives 22, so R is 22000. IDACC, VCHR and VBATTYP are asked with a current of
// 0 and still give a value, so theirs is fixed. The blank behind some commands belongs to the
// command and must not upset the model.
TEST(PhoneModel, AnswersThePanelsCommandsWithTheirDefaultWorld)
{
    struct Case {
        const char* command;
        std::string answer;
    } cases[] = {
        {"AT", kOk},
        {"at@utasensor:srv_open(TBAT)", kOk},
        {"at@utasensor:open(VSYS_TYP)", kOk},
        {"at@utasensor:srv_close(TBBIC)", kOk},
        {"at@utasensor:close(IHW)", kOk},
        {"at@utasensor:srv_read(TBAT, TRUE)", Ok("srv_read: 25")},
        {"at@utasensor:start(IHW)", Ok("single_shot: 412")},
        {"at@utasensor:start(IBAT)", Ok("single_shot: -350")},
        // resistive channels: R * I / 1000 microvolts
        {"at@meas:get_adc_log_ch(TBAT, FALSE,40000)", Ok("result: 400000")},
        {"at@meas:get_adc_log_ch(IDBAT, FALSE,12000)", Ok("result: 564000")},
        {"at@meas:get_adc_log_ch(IDPCB, FALSE,40000)", Ok("result: 600000")},
        {"at@meas:get_adc_log_ch(TRF, FALSE,1)", Ok("result: 22")},
        {"at@meas:get_adc_log_ch(IDACC, FALSE, 0)", Ok("result: 1250000")},
        {"at@meas:get_adc_log_ch(VCHR, FALSE, 0) ", Ok("result: 4950000")},
        {"at@meas:get_adc_log_ch(VBATTYP, FALSE, 0) ", Ok("result: 3800000")},
        // what the phone does not know
        {"at@utasensor:srv_open(XYZ)", kError},
        {"at@utasensor:srv_read(TBAT)", kError},
        {"at@utasensor:reset(TBAT)", kError},
        {"at@meas:get_adc_log_ch(TBAT, FALSE,-5)", kError},
        {"at@meas:get_adc_log_ch(TBAT, FALSE,abc)", kError},
        {"at@meas:get_adc_log_ch(NOPE, FALSE, 0)", kError},
        {"at@meas:get_adc_log_ch(TBAT, FALSE)", kError},
        {"at@meas:get_adc_log_ch(TBAT, FALSE,40000", kError},
        {"hello", kError},
    };
    // One model serves every row in turn, so a refused command must also leave nothing behind that
    // changes the next answer.
    PhoneModel model;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        auto reply = model.Answer(c.command);
        EXPECT_EQ(reply.text, c.answer);
        EXPECT_FALSE(reply.hangup);
    }
}

// An answer is kept for a pair of operation and sensor: IDBAT refuses srv_open and still obeys
// open, and the refusal set for close on all sensors leaves srv_open alone.
TEST(PhoneModel, ServiceAnswersComeFromThePerSensorTable)
{
    PhoneModel model;
    model.SetServiceAnswer(ServiceOp::SrvOpen, "TRF", ServiceAnswer::AlreadyOpen);
    model.SetServiceAnswer(ServiceOp::SrvOpen, "IDBAT", ServiceAnswer::Error);
    model.SetAllServiceAnswers(ServiceOp::Close, ServiceAnswer::Error);

    EXPECT_EQ(model.Answer("at@utasensor:srv_open(TBAT)").text, kOk);
    std::string already = model.Answer("at@utasensor:srv_open(TRF)").text;
    EXPECT_NE(already.find("already open"), std::string::npos) << already;
    // "Already open" is an explanation followed by a final ERROR. The answer must hold no "OK"
    // anywhere, or a reader searching for that word would take the refusal for success.
    EXPECT_TRUE(already.ends_with("\r\nERROR\r\n")) << already;
    EXPECT_EQ(already.find("OK"), std::string::npos) << already;
    EXPECT_EQ(model.Answer("at@utasensor:srv_open(IDBAT)").text, kError);
    EXPECT_EQ(model.Answer("at@utasensor:open(IDBAT)").text, kOk);
    // The list comes from the model itself, so a sensor added there is covered here without a
    // change to the test.
    for (const std::string& s : PhoneModel::Sensors())
        EXPECT_EQ(model.Answer("at@utasensor:close(" + s + ")").text, kError) << s;
}

TEST(PhoneModel, ValuesAndResistancesAreSettable)
{
    PhoneModel model;
    model.SetSensorValue("TBAT", -7);
    // No value is not an error: the phone still answers with a final OK, and "no value" stands
    // where the number would be.
    model.SetSensorValue("TRF", std::nullopt);
    model.SetChannelValue("VCHR", std::nullopt);
    model.SetChannelValue("TBAT", 1234567);  // a resistive channel made fixed
    // Only the resistance changes, so the answer still follows the current: 100 * 50000 / 1000 =
    // 5000. TBAT above has become fixed, and the 99 in its command no longer counts.
    model.SetChannelResistance("IDACC", 100);

    EXPECT_EQ(model.Answer("at@utasensor:srv_read(TBAT, TRUE)").text, Ok("srv_read: -7"));
    EXPECT_EQ(model.Answer("at@utasensor:start(TRF)").text, Ok("single_shot: no value"));
    EXPECT_EQ(model.Answer("at@meas:get_adc_log_ch(VCHR, FALSE, 0) ").text, Ok("result: no value"));
    EXPECT_EQ(model.Answer("at@meas:get_adc_log_ch(TBAT, FALSE,99)").text, Ok("result: 1234567"));
    EXPECT_EQ(model.Answer("at@meas:get_adc_log_ch(IDACC, FALSE,50000)").text, Ok("result: 5000"));
}

TEST(PhoneModel, AValueBeyondThirtyTwoBitsIsClamped)
{
    PhoneModel model;
    // 1,000,000,000 * 2,147,483,647 / 1000 is about 2.1e15, far above the largest signed 32-bit
    // number. The answer must stop at 2147483647 and not wrap; the product before the division,
    // about 2.1e18, still fits in 64 bits.
    model.SetChannelResistance("TBAT", 1'000'000'000);
    EXPECT_EQ(model.Answer("at@meas:get_adc_log_ch(TBAT, FALSE,2147483647)").text, Ok("result: 2147483647"));
}

// The first fault whose text occurs in the command decides. The empty text occurs in every
// command, so it has to be added last; added first, it would hide the other four.
TEST(PhoneModel, FaultsApplyToMatchingCommandsInTheOrderAdded)
{
    PhoneModel model;
    model.AddFault({"TRF", FaultKind::CmeError, 21});
    model.AddFault({"IDBAT", FaultKind::Silence, 0});
    model.AddFault({"close(TBBIC)", FaultKind::Hangup, 0});
    model.AddFault({"VCHR", FaultKind::LongAnswer, 1500});
    model.AddFault({"", FaultKind::CmeError, 3});  // everything else

    EXPECT_EQ(model.Answer("at@utasensor:srv_open(TRF)").text, "\r\n+CME ERROR: 21\r\n");
    EXPECT_EQ(model.Answer("at@utasensor:srv_open(IDBAT)").text, "");
    // Asked a second time on purpose: a silent phone is still on the line, so no answer must not
    // be reported as a hangup.
    EXPECT_FALSE(model.Answer("at@utasensor:srv_open(IDBAT)").hangup);
    EXPECT_TRUE(model.Answer("at@utasensor:close(TBBIC)").hangup);
    std::string longer = model.Answer("at@meas:get_adc_log_ch(VCHR, FALSE, 0) ").text;
    // For a long answer the fault's number is a count of extra characters, not a code or a time:
    // 1500 of them come before the ordinary answer, which stays whole at the end.
    EXPECT_EQ(longer.size(), 1500 + Ok("result: 4950000").size());
    EXPECT_TRUE(longer.ends_with(Ok("result: 4950000")));
    EXPECT_EQ(model.Answer("AT").text, "\r\n+CME ERROR: 3\r\n");

    model.ClearFaults();
    EXPECT_EQ(model.Answer("AT").text, kOk);
}

TEST(PhoneModel, EchoFollowsAteAsTheModelIsToldToTakeIt)
{
    using adchost::EchoCommand;
    // Refuse answers ERROR and Ignore answers OK, but both leave the echo as it was, so the answer
    // alone does not tell whether the echo changed.
    struct Case {
        const char* name;
        EchoCommand how;
        bool startOn;
        const char* command;
        std::string answer;
        bool echoAfter;
    } cases[] = {
        {"ATE1 obeyed", EchoCommand::Obey, false, "ATE1", kOk, true},
        {"ate1 obeyed", EchoCommand::Obey, false, "ate1", kOk, true},
        {"ATE0 obeyed", EchoCommand::Obey, true, "ATE0", kOk, false},
        {"ATE is ATE0", EchoCommand::Obey, true, "ATE", kOk, false},
        {"ATE1 refused", EchoCommand::Refuse, false, "ATE1", kError, false},
        {"ATE0 refused", EchoCommand::Refuse, true, "ATE0", kError, true},
        {"ATE1 ignored", EchoCommand::Ignore, false, "ATE1", kOk, false},
        {"ATE2 unknown", EchoCommand::Obey, false, "ATE2", kError, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhoneModel model;
        model.SetEchoCommand(c.how);
        model.SetEcho(c.startOn);
        auto reply = model.Answer(c.command);
        EXPECT_EQ(reply.text, c.answer);
        // The command itself is echoed as the echo stood when it came.
        EXPECT_EQ(reply.echo, c.startOn ? std::string(c.command) + "\r" : "");
        EXPECT_EQ(model.Echo(), c.echoAfter);
        // A second command shows that the new state takes effect: after an obeyed ATE0 the bare AT
        // has no echo, after a refused one it still comes back as "AT\r".
        EXPECT_EQ(model.Answer("AT").echo, c.echoAfter ? "AT\r" : "");
    }
}

TEST(PhoneModel, LateAndSplitAnswersKeepTheirTextAndEcho)
{
    PhoneModel model;
    model.SetEcho(true);
    model.AddFault({"IDACC", FaultKind::Late, 1500});
    // The comma keeps the match to VCHR itself; without it the text would also occur in commands
    // for channels such as VCHRUSB.
    model.AddFault({"VCHR,", FaultKind::Pieces, 700});
    model.AddFault({"TRF", FaultKind::Silence, 0});

    auto late = model.Answer("at@meas:get_adc_log_ch(IDACC, FALSE, 0)");
    EXPECT_EQ(late.text, Ok("result: 1250000"));
    EXPECT_EQ(late.echo, "at@meas:get_adc_log_ch(IDACC, FALSE, 0)\r");
    // The lateness comes back as a number beside an unchanged text, and atOnce is 0 because no
    // part of a late answer goes ahead of the rest.
    EXPECT_EQ(late.late.count(), 1500);
    EXPECT_EQ(late.atOnce, 0u);

    auto pieces = model.Answer("at@meas:get_adc_log_ch(VCHR, FALSE, 0) ");
    EXPECT_EQ(pieces.text, Ok("result: 4950000"));
    EXPECT_EQ(pieces.late.count(), 700);
    // The text here has 25 characters, so 12 go at once and 13 follow later. The cut falls inside
    // the number, after "result: 49", where a reader that stops too early would get a wrong value.
    EXPECT_EQ(pieces.atOnce, pieces.text.size() / 2);

    // A phone that stays silent echoes nothing either.
    auto silent = model.Answer("at@utasensor:srv_open(TRF)");
    EXPECT_EQ(silent.text, "");
    EXPECT_EQ(silent.echo, "");
}
