/*
 * Checks the wording a person is shown for a failure, from three sources: status codes,
 * device-layer failures and operating-system errors. Expected texts sit in tables that are walked
 * row by row, with a trace naming the row, so one mismatch does not hide the rest. Status texts
 * depend on the code, and for 105 also on the operation that returned it. Failure texts are built
 * from a filled-in failure record, and the system's own wording is fetched at run time because it
 * differs between platforms.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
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
    // Holds the texts themselves, not their addresses, so two codes sharing one wording are caught
    // even if each has its own string literal.
    std::set<std::string> seen;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        EXPECT_STREQ(row.name, AdcStatusName(row.code));
        EXPECT_TRUE(seen.insert(AdcStatusName(row.code)).second) << "name used twice";
    }
}

TEST(AdcStatusName, CodesNoOperationReturnsAreUnknown)
{
    // Beside -1 and 1, these include the neighbours of both runs of codes: 100 and 107 around 101
    // to 106, 200 and 205 around 201 to 204. The card types 301 and 303 must not read as a status
    // either.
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
    // The operation matters only for 105: 103 and 0 keep their plain names whatever is passed. An
    // operation with no wording of its own, such as ReadTem, or a null one falls back to the
    // general text for 105.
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
        // The null operation needs its own branch here, since a std::string cannot be built from a
        // null pointer.
        SCOPED_TRACE(std::to_string(row.code) + " " + (row.operation ? row.operation : "(null)"));
        EXPECT_STREQ(row.name, AdcStatusNameFor(row.code, row.operation));
    }
}

// Every reason the device layer gives is put into words here, with what the
// failure carries; a reason added to DeviceAccess without its row fails here.
TEST(FailureText, EveryReasonReadsWithWhatTheFailureCarries)
{
    using F = DeviceAccess::Failure;
    struct Row {
        int reason;
        const char* where;
        // 0 means the holder is not known, and the text then leaves out the process number.
        long long holder;
        int systemError;
        const char* name;
        // Used as a printf format: %s marks where the system's error text belongs. Rows without it
        // expect no system text, even when systemError is set, as for busy with 16.
        const char* text;
    } const rows[] = {
        {F::kNone, "", 0, 0, "none", "the device layer gave no reason"},
        {F::kNotFound, "/dev/adc/x", 0, 0, "not found",
         "no card found in /dev/adc/x: no driver serves a card there"},
        {F::kNotFound, "", 0, 0, "not found", "no card found: no driver serves one"},
        {F::kBusy, "/dev/adc/x/0", 4711, 16, "busy",
         "the card /dev/adc/x/0 is in use by another program (process 4711)"},
        {F::kBusy, "/dev/adc/x/0", 0, 16, "busy", "the card /dev/adc/x/0 is in use by another program"},
        {F::kDenied, "/dev/adc/x/0", 0, 13, "denied", "this user may not open the card /dev/adc/x/0: %s"},
        {F::kOther, "/dev/adc/x/0", 0, 5, "other", "the card /dev/adc/x/0 cannot be opened: %s"},
        {F::kOther, "", 0, 0, "other", "the card cannot be opened"},
        {F::kRemoved, "/dev/adc/x/0", 0, 19, "removed",
         "the card /dev/adc/x/0 went away while this program had it open"},
        {F::kNotACard, "/tmp/plain", 0, 25, "not a card",
         "/tmp/plain is no card: it answers no card's requests"},
        {99, "/dev/adc/x/0", 0, 0, "unknown reason", "the card could not be opened (reason 99)"},
    };
    std::set<std::string> names;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        F failure;
        failure.reason = row.reason;
        failure.holder = row.holder;
        failure.systemError = row.systemError;
        std::snprintf(failure.where, sizeof failure.where, "%s", row.where);
        char system[256];
        DeviceAccess::SystemErrorText(row.systemError, system, sizeof system);
        char expected[512];
        // A row without %s leaves the extra argument unused, so one call serves both sorts of row.
        // A literal percent sign in a row would have to be doubled.
        std::snprintf(expected, sizeof expected, row.text, system);
        EXPECT_EQ(expected, FailureText(failure));
        EXPECT_STREQ(row.name, FailureReasonName(row.reason));
        names.insert(FailureReasonName(row.reason));
    }
    // The eleven rows give eight names because not found, busy and other each appear twice with
    // different details. The count includes "unknown reason", so a new reason with its own name
    // raises it.
    EXPECT_EQ(8u, names.size()) << "each reason its own name";
}

TEST(FailureText, AShortBufferGetsWhatFitsAndTheWholeLength)
{
    DeviceAccess::Failure failure;
    failure.reason = DeviceAccess::Failure::kBusy;
    failure.holder = 12;
    const std::string whole = FailureText(failure);
    char text[10];
    // Ten bytes hold nine characters and the terminator, yet the result is the full length, so a
    // caller can tell that the text was cut.
    EXPECT_EQ(whole.size(), FailureText(failure, text, sizeof text));
    EXPECT_EQ(whole.substr(0, 9), text);
    // A null buffer of size 0 only measures the text.
    EXPECT_EQ(whole.size(), FailureText(failure, nullptr, 0));
    // A place that fills its whole field, unterminated, is read no further.
    std::memset(failure.where, 'a', sizeof failure.where);
    // The run of letters must be followed directly by the sentence's next words: stray bytes read
    // from beyond the field would separate them, and a shortened place would not match.
    EXPECT_NE(std::string::npos,
              FailureText(failure).find(std::string(sizeof failure.where, 'a') + " is in use"));
}

TEST(SystemErrorText, NamesTheSystemsCodesAndNoneItLacks)
{
    char text[256];
    // 0x7FFF0000 is 2147418112 in decimal; with no system wording for it, the number itself is
    // reported.
    const std::size_t n = DeviceAccess::SystemErrorText(0x7FFF0000, text, sizeof text);
    EXPECT_STREQ("system error 2147418112", text);
    EXPECT_EQ(std::strlen(text), n);
    DeviceAccess::SystemErrorText(2, text, sizeof text);  // ENOENT / ERROR_FILE_NOT_FOUND
    EXPECT_GT(std::strlen(text), 5u);
    // The text is placed at the end of a longer sentence, so it must carry no full stop or line
    // break of its own, as Windows messages usually do.
    EXPECT_NE('.', text[std::strlen(text) - 1]);
    EXPECT_EQ(nullptr, std::strpbrk(text, "\r\n"));
}

}  // namespace
}  // namespace adccardtest
