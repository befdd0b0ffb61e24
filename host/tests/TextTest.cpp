/*
 * Checks the conversions between Windows-1252 and UTF-8, the rendering of received text as one
 * printable line, and the wording of a help request. The table-driven tests trace each case by its
 * expected UTF-8 text, so a failure names its row.
 */
#include <gtest/gtest.h>

#include <string>

#include "Cp1252.h"
#include "HeadlessPresenter.h"

TEST(Cp1252, ConvertsBothWays)
{
    // The literals are split behind \xB0 because a hex escape swallows every hex digit that
    // follows, and C is one.
    struct Case {
        std::string cp1252;
        std::string utf8;
    } cases[] = {
        {"[\xB0"
         "C]",
         "[\xC2\xB0"
         "C]"},
        {"\x80 5", "\xE2\x82\xAC 5"},
        {"caf\xE9", "caf\xC3\xA9"},
        {"\x93quoted\x94", "\xE2\x80\x9Cquoted\xE2\x80\x9D"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(adchost::Cp1252ToUtf8(c.cp1252), c.utf8);
        EXPECT_EQ(adchost::Utf8ToCp1252(c.utf8), c.cp1252);
    }
}

TEST(Cp1252, WhatItCannotHoldBecomesAQuestionMark)
{
    EXPECT_EQ(adchost::Cp1252ToUtf8("\x81"), "\xEF\xBF\xBD");  // no character there
    EXPECT_EQ(adchost::Utf8ToCp1252("\xE2\x88\x9E"), "?");     // infinity
    EXPECT_EQ(adchost::Utf8ToCp1252("a\xC3"), "a?");           // cut short
    // Only the broken lead byte is replaced; the bracket behind it survives.
    EXPECT_EQ(adchost::Utf8ToCp1252("\xC3(x"), "?(x");         // not a continuation
    // Five bytes but four characters, since the degree sign takes two bytes.
    EXPECT_EQ(adchost::Utf8Length("[\xC2\xB0"
                                  "C]"),
              4u);
}

TEST(Cp1252, APrintableLineCarriesNoControlCharacters)
{
    // Each CR LF becomes a mark with a space on both sides, and spaces at the very end are
    // dropped.
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"cmd: \r\nresult: 5\r\n\r\nOK\r\n",
         "cmd:  \xE2\x8F\x8E result: 5 \xE2\x8F\x8E  \xE2\x8F\x8E OK \xE2\x8F\x8E"},
        {"\x1B[2Jgone", "\\x1B[2Jgone"},
        {"bell\a tab\t del\x7F", "bell\\x07 tab\\x09 del\\x7F"},
        {"[\xB0"
         "C] ",
         "[\xC2\xB0"
         "C]"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        EXPECT_EQ(adchost::Cp1252ToPrintableLine(c.in), c.out);
    }
}

TEST(HelpRequest, NamesTheTopicAndTheFile)
{
    EXPECT_EQ(adchost::DescribeHelpRequest("ADCHelp.chm::/ADCHelp/ADC.html#ADC_Control"),
              "help topic ADCHelp/ADC.html#ADC_Control in help file ADCHelp.chm");
    EXPECT_EQ(adchost::DescribeHelpRequest("topic.html"), "help topic topic.html");
    EXPECT_EQ(adchost::DescribeHelpRequest(""), "help without a topic");
}
