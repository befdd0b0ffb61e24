/*
 * Turns status codes and the reasons a card could not be opened into English text. Status codes go
 * through a switch, refined by the operation's name where one code covers several failures, and
 * come back as string literals the caller need not free. Open failures go through a table whose
 * rows hold sentence templates; the chosen template is expanded into the caller's buffer with the
 * place, holder and system error from the failure record. Nothing here keeps state between calls.
 */
#include "AdcStatus.h"

#include "AdcCodes.h"

#include <cstdio>
#include <cstring>

const char* AdcStatusName(int code) noexcept
{
    switch (code) {
    case kAdcOk:
        return "success";
    case kAdcNotRunning:
        return "no acquisition is running";
    case kAdcNoTemperature:
        return "temperature not available";
    case kAdcStartFailed:
        return "configuring or starting the card failed";
    case kAdcReadFailed:
        return "reading the acquisition data failed";
    case kAdcStopFailed:
        return "stopping failed, or not available on this card";
    case kAdcNoBackend:
        return "no card selected (no backend object)";
    case kAdcNoReadBuffer:
        return "read buffer could not be allocated";
    case kAdcNoDevice:
        return "no device: card not found or not openable";
    case kAdcDataReadFailed:
        return "data read from the device failed";
    case kAdcRequestFailed:
        return "device control request failed";
    default:
        return "unknown status";
    }
}

// Only kAdcStopFailed depends on the operation: with "ReadKey" it speaks of a line, with "ADStop"
// it is "stopping failed", and with a null or unlisted name the broader text of AdcStatusName
// stands. Names must match exactly, case included.
const char* AdcStatusNameFor(int code, const char* operation) noexcept
{
    static const char* const lineOperations[] = {
        "WriteLSwitch", "ReadLSwitch", "WriteKey", "ReadKey",    "WritePwrMon",
        "ReadPwrMon",   "WriteLED",    "ReadLED",  "WriteRelay", "ReadRelay",
    };
    if (code == kAdcStopFailed && operation) {
        for (const char* line : lineOperations)
            if (std::strcmp(line, operation) == 0)
                return "reading or writing a line failed, or no such line on this card";
        if (std::strcmp(operation, "ADStop") == 0 || std::strcmp(operation, "ADStopAll") == 0)
            return "stopping failed";
    }
    return AdcStatusName(code);
}

namespace {

using Failure = DeviceAccess::Failure;

// One row per reason: its name and the sentence it makes. In the sentence %W is
// the place (`where`, with the word before it only where there is one), %H the
// holder's process, %S the system's text for its error.
struct ReasonText {
    int reason;
    const char* name;
    const char* sentence;         // with a place
    const char* sentenceNowhere;  // without one
};

// FailureText expands the markers, not printf. %H and %S bring their own leading " (" or ": ", so
// a sentence puts no space before them and still reads well when they expand to nothing.
constexpr ReasonText kReasons[] = {
    {Failure::kNone, "none", "the device layer gave no reason for %W", "the device layer gave no reason"},
    {Failure::kNotFound, "not found", "no card found in %W: no driver serves a card there",
     "no card found: no driver serves one"},
    {Failure::kBusy, "busy", "the card %W is in use by another program%H",
     "the card is in use by another program%H"},
    {Failure::kDenied, "denied", "this user may not open the card %W%S", "this user may not open the card%S"},
    {Failure::kOther, "other", "the card %W cannot be opened%S", "the card cannot be opened%S"},
    {Failure::kRemoved, "removed", "the card %W went away while this program had it open",
     "the card went away while this program had it open"},
    {Failure::kNotACard, "not a card", "%W is no card: it answers no card's requests",
     "the device found is no card: it answers no card's requests"},
};

const ReasonText* RowOf(int reason)
{
    for (const ReasonText& row : kReasons)
        if (row.reason == reason) return &row;
    return nullptr;
}

// Appends to a bounded text while counting all of it.
struct Text {
    char* out;
    std::size_t capacity;
    // Counts what was added, not what was stored, so it can exceed capacity. With capacity 4,
    // adding "abcdef" stores "abc", leaves length at 6, and Finish puts the terminator at index 3.
    std::size_t length = 0;

    void Add(const char* s)
    {
        for (; *s; ++s, ++length)
            if (length + 1 < capacity) out[length] = *s;
    }
    void Finish() const
    {
        if (capacity) out[length < capacity ? length : capacity - 1] = '\0';
    }
};

}  // namespace

const char* FailureReasonName(int reason) noexcept
{
    const ReasonText* row = RowOf(reason);
    return row ? row->name : "unknown reason";
}

// Returns the full length without the terminator, as snprintf does: a result of capacity or more
// means the text was cut. A null text is allowed and only measures.
std::size_t FailureText(const DeviceAccess::Failure& failure, char* text, std::size_t capacity) noexcept
{
    Text t{text, text ? capacity : 0};
    const ReasonText* row = RowOf(failure.reason);
    // The precision stops the copy at the field's size, so a place that fills the field without a
    // terminator is still read within bounds.
    char where[sizeof failure.where + 1];
    std::snprintf(where, sizeof where, "%.*s", int(sizeof failure.where), failure.where);
    if (!row) {
        char unknown[64];
        std::snprintf(unknown, sizeof unknown, "the card could not be opened (reason %d)", failure.reason);
        t.Add(unknown);
        t.Finish();
        return t.length;
    }
    for (const char* s = where[0] ? row->sentence : row->sentenceNowhere; *s; ++s) {
        // A lone '%' at the end is copied as it is. A marker with no value disappears: kBusy
        // without a place gives "the card is in use by another program (process 42)" for holder
        // 42, and ends at "program" for holder 0.
        if (s[0] != '%' || !s[1]) {
            const char one[2] = {*s, '\0'};
            t.Add(one);
            continue;
        }
        ++s;
        if (*s == 'W') {
            t.Add(where);
        } else if (*s == 'H' && failure.holder > 0) {
            char holder[48];
            std::snprintf(holder, sizeof holder, " (process %lld)", failure.holder);
            t.Add(holder);
        } else if (*s == 'S' && failure.systemError != 0) {
            char system[512];
            DeviceAccess::SystemErrorText(failure.systemError, system, sizeof system);
            t.Add(": ");
            t.Add(system);
        }
    }
    t.Finish();
    return t.length;
}
