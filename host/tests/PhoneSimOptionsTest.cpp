// phone-sim's command line parsed in-process: the phone it sets up answers as asked.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PhoneSimOptions.h"

namespace {

using adchost::PhoneSimOptions;

PhoneSimOptions Parsed(std::vector<const char*> args)
{
    args.insert(args.begin(), "phone-sim");
    PhoneSimOptions o;
    std::string error;
    EXPECT_TRUE(adchost::ParsePhoneSimOptions(static_cast<int>(args.size()), args.data(), o, error)) << error;
    return o;
}

const std::string kOk = "\r\nOK\r\n", kError = "\r\nERROR\r\n";

TEST(PhoneSimOptions, TheFirstFaultGivenDecidesAcrossOptions)
{
    const char* command = "at@utasensor:srv_open(TRF)";
    EXPECT_EQ("", Parsed({"--silence", "TRF", "--cme", "srv_open=5"}).model.Answer(command).text);
    EXPECT_EQ("\r\n+CME ERROR: 5\r\n",
              Parsed({"--cme", "srv_open=5", "--silence", "TRF"}).model.Answer(command).text);
}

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
        {"AT+X=on", "AT+X=on", "\r\n+CME ERROR: 100\r\n"},  // no number: all of it is the text
        {"AT+X=1=7", "AT+X=1", "\r\n+CME ERROR: 7\r\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.option);
        EXPECT_EQ(row.answer, Parsed({"--cme", row.option}).model.Answer(row.command).text);
    }
}

TEST(PhoneSimOptions, ServiceAnswersApplyInTheOrderGiven)
{
    const PhoneSimOptions o =
        Parsed({"--service", "srv_open:all=error", "--service", "srv_open:TBAT=ok", "--delay", "0x20"});
    EXPECT_EQ(kOk, o.model.Answer("at@utasensor:srv_open(TBAT)").text);
    EXPECT_EQ(kError, o.model.Answer("at@utasensor:srv_open(TRF)").text);
    EXPECT_EQ(32, o.delay.count());
}

}  // namespace
