// phone-sim's command line parsed in-process: the phone it sets up answers as asked.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PhoneSimOptions.h"

namespace {

using adchost::PhoneSimOptions;

// Puts the program name in front, since the parser gets its arguments as main would. A refused
// command line is recorded as a failure but does not stop the test, because the fatal assertions
// of GoogleTest need a function returning void; the caller then goes on with whatever options were
// filled in.
PhoneSimOptions Parsed(std::vector<const char*> args)
{
    args.insert(args.begin(), "phone-sim");
    PhoneSimOptions o;
    std::string error;
    EXPECT_TRUE(adchost::ParsePhoneSimOptions(static_cast<int>(args.size()), args.data(), o, error)) << error;
    return o;
}

const std::string kOk = "\r\nOK\r\n", kError = "\r\nERROR\r\n";

// Both faults match the command, so only their order on the command line can decide, even though
// they come from different options.
TEST(PhoneSimOptions, TheFirstFaultGivenDecidesAcrossOptions)
{
    const char* command = "at@utasensor:srv_open(TRF)";
    EXPECT_EQ("", Parsed({"--silence", "TRF", "--cme", "srv_open=5"}).model.Answer(command).text);
    EXPECT_EQ("\r\n+CME ERROR: 5\r\n",
              Parsed({"--cme", "srv_open=5", "--silence", "TRF"}).model.Answer(command).text);
}

// The text may hold equals signs of its own: "AT+X=1=7" is the text "AT+X=1" with code 7. Codes
// may be hexadecimal, 0x15 being 21, and a text without a code gets 100.
TEST(PhoneSimOptions, ACmeCodeIsTheNumberBehindTheLastEquals)
{
    struct Row {
        const char* option;
        const char* command;
        const char* answer;
    } const rows[] = {
        {"TRF=21", "at@utasensor:srv_open(TRF)", "\r\n+CME ERROR: 21\r\n"},
        {"TRF=0x15", "at@utasensor:srv_open(TRF)", "\r\n+CME ERROR: 21\r\n"},
        {"TRF", "at@utasensor:srv_open(TRF)", "\r\n+CME ERROR: 100\r\n"},
        {"AT+X=on=100", "AT+X=on", "\r\n+CME ERROR: 100\r\n"},
        {"AT+X=1=7", "AT+X=1", "\r\n+CME ERROR: 7\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.option);
        EXPECT_EQ(row.answer, Parsed({"--cme", row.option}).model.Answer(row.command).text);
    }
}

TEST(PhoneSimOptions, ServiceAnswersApplyInTheOrderGiven)
{
    // Here the later option wins for TBAT, the other way round from faults, where the first match
    // decides. The delay shows that hexadecimal is read there too: 0x20 is 32.
    PhoneSimOptions o =
        Parsed({"--service", "srv_open:all=error", "--service", "srv_open:TBAT=ok", "--delay", "0x20"});
    EXPECT_EQ(kOk, o.model.Answer("at@utasensor:srv_open(TBAT)").text);
    EXPECT_EQ(kError, o.model.Answer("at@utasensor:srv_open(TRF)").text);
    EXPECT_EQ(32, o.delay.count());
}

TEST(PhoneSimOptions, EchoAndLateAnswersAreSetUpAsAsked)
{
    PhoneSimOptions o = Parsed({"--echo", "--echo-command", "ignore", "--late", "IDACC=1500", "--pieces",
                                "a=b=0x10", "--late", "IDACC=9"});
    EXPECT_TRUE(o.model.Echo());
    auto late = o.model.Answer("at@meas:get_adc_log_ch(IDACC, FALSE, 0)");
    EXPECT_EQ(late.late.count(), 1500) << "the first matching option decides";
    EXPECT_EQ(late.echo, "at@meas:get_adc_log_ch(IDACC, FALSE, 0)\r");
    auto pieces = o.model.Answer("a=b");
    EXPECT_EQ(pieces.late.count(), 16);
    // A late answer has 0 here, so a number above it proves that the option set up pieces and not
    // mere lateness.
    EXPECT_GT(pieces.atOnce, 0u);
    EXPECT_EQ(kOk, o.model.Answer("ATE0").text);
    EXPECT_TRUE(o.model.Echo()) << "ATE0 ignored";

    // An empty text would match every command, so each option that takes one refuses it, whether
    // it is given as "" or as "=5" with nothing before the equals sign.
    struct Bad {
        std::vector<const char*> args;
        const char* says;
    } bad[] = {
        {{"--late", "IDACC"}, "--late needs TEXT=MS"},
        {{"--late", "IDACC=-1"}, "--late needs TEXT=MS"},
        {{"--pieces", "VCHR=soon"}, "--pieces needs TEXT=MS"},
        {{"--echo-command", "maybe"}, "--echo-command needs obey, refuse or ignore"},
        {{"--cme", "TBAT=abc"}, "--cme needs TEXT or TEXT=CODE"},
        {{"--cme", "TBAT=70000"}, "--cme needs TEXT or TEXT=CODE"},
        {{"--cme", "=5"}, "--cme needs a command text"},
        {{"--late", "=5"}, "--late needs a command text"},
        {{"--pieces", "=5"}, "--pieces needs a command text"},
        {{"--silence", ""}, "--silence needs a command text"},
    };
    // Each row is parsed into fresh options, so what a refused command line has already set cannot
    // reach the next row.
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.says);
        std::vector<const char*> args{"phone-sim"};
        args.insert(args.end(), b.args.begin(), b.args.end());
        PhoneSimOptions rejected;
        std::string error;
        EXPECT_FALSE(
            adchost::ParsePhoneSimOptions(static_cast<int>(args.size()), args.data(), rejected, error));
        EXPECT_NE(error.find(b.says), std::string::npos) << error;
    }
}

}  // namespace
