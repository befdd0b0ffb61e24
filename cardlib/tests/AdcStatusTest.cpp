/*
 * Pins the texts that AdcStatusName and AdcStatusNameFor return for status codes. The plain lookup
 * must give the exact wording for each listed code and one shared fallback for the unlisted ones
 * tried. The lookup that also takes an operation's name is expected to depart from the plain text
 * for code 105 alone.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "AdcStatus.h"

namespace adccardtest {
namespace {

TEST(AdcStatusName, EveryCodeHasItsOwnName)
{
    struct Row {
        int code;
        const char* name;
    };
    const Row rows[] = {
        {0, "success"},
        {101, "no acquisition is running"},
        {102, "temperature not available"},
        {103, "configuring or starting the card failed"},
        {104, "reading the acquisition data failed"},
        {105, "stopping failed, or not available on this card"},
        {106, "no card selected (no backend object)"},
        {201, "read buffer could not be allocated"},
        {202, "no device: card not found or not openable"},
        {203, "data read from the device failed"},
        {204, "device control request failed"},
    };
    std::set<std::string> seen;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        EXPECT_STREQ(row.name, AdcStatusName(row.code));
        // insert().second is false when the text is already in the set, so two rows that share a
        // text fail here even if both match the table.
        EXPECT_TRUE(seen.insert(AdcStatusName(row.code)).second) << "name used twice";
    }
}

TEST(AdcStatusName, CodesNoOperationReturnsAreUnknown)
{
    // Up to 205 these are the neighbours of the known groups: 0, 101 to 106 and 201 to 204.
    for (int code : {-1, 1, 100, 107, 200, 205, 301, 303}) {
        SCOPED_TRACE(code);
        EXPECT_STREQ("unknown status", AdcStatusName(code));
    }
}

// 105 is one code for two failures; the text a person is shown must name the
// one that happened.
TEST(AdcStatusNameFor, TheSharedCodeReadsAsTheOperationThatFailed)
{
    struct Row {
        int code;
        const char* operation;
        const char* name;
    };
    const char* stopping = "stopping failed";
    const char* line = "reading or writing a line failed, or no such line on this card";
    // For 105, a null operation or one without its own wording, such as ReadTem, falls back to the
    // plain text.
    const Row rows[] = {
        {105, "ADStop", stopping},
        {105, "ADStopAll", stopping},
        {105, "WriteLED", line},
        {105, "ReadRelay", line},
        {105, "WriteLSwitch", line},
        {105, "ReadPwrMon", line},
        {105, "ReadTem", AdcStatusName(105)},
        {105, nullptr, AdcStatusName(105)},
        {103, "ADStart", AdcStatusName(103)},
        {0, "WriteLED", "success"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.code) + " " + (row.operation ? row.operation : "(null)"));
        EXPECT_STREQ(row.name, AdcStatusNameFor(row.code, row.operation));
    }
}

}  // namespace
}  // namespace adccardtest
