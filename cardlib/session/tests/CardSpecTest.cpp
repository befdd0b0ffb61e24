// Card specs as every program reads them: the forms, their canonical text, and
// one clear message for each way a spec can be wrong.

#include <gtest/gtest.h>

#include <string>

#include "CardSpec.h"

namespace adccardtest {
namespace {

using adccard::BareKind;
using adccard::CardSource;
using adccard::CardSpec;
using adccard::ParseCardSpec;
using adccard::SessionError;

// Each row is parsed, compared field by field, written out with Text() and parsed again. The
// second parse must give an equal spec, so the canonical text may drop defaults but no
// information.
TEST(CardSpec, EachFormNamesItsCardAndReadsBackFromItsText)
{
    struct Row {
        const char* text;
        // How a kind named without a prefix is read: "wdm" becomes sim:wdm under kSimulated and
        // system under kSystem, while "isa" under kSystem becomes a port card at the default base,
        // isa:0x240. Forms with a prefix state their source themselves.
        BareKind bare;
        CardSource source;
        const char* kind;
        // Specs that name no port still carry the default base 0x240, the WDM card's included.
        int port;
        unsigned index;
        // Everything after "dir:" belongs to the path, so a colon, a space or a question mark in
        // it is kept and does not start an index or a list of settings.
        const char* folder;
        // What Text() must give. Settings equal to their defaults are left out, so spelling out
        // every default gives plain sim:wdm. The rest come in a fixed order whatever the input's
        // order, and ports are written in hexadecimal: 640 becomes 0x280 and 768 becomes 0x300.
        // Index 0 has one spelling, so wdm:0 reads back as system.
        const char* canonical;
    } const rows[] = {
        {"sim:wdm", BareKind::kSimulated, CardSource::kSimulated, "wdm", 0x240, 0, "", "sim:wdm"},
        {"sim:isa?port=0x300&seed=7", BareKind::kSimulated, CardSource::kSimulated, "isa", 0x300, 0, "",
         "sim:isa?seed=7&port=0x300"},
        {"sim:legacy?port=640", BareKind::kSimulated, CardSource::kSimulated, "legacy", 0x280, 0, "",
         "sim:legacy?port=0x280"},
        {"sim:wdm?seed=1&polls=3&hold=0&temperature=25&sensor=pt100&duration=0", BareKind::kSimulated,
         CardSource::kSimulated, "wdm", 0x240, 0, "", "sim:wdm"},
        {"sim:wdm?temperature=-12.25&sensor=tsic&hold=1&polls=0", BareKind::kSimulated,
         CardSource::kSimulated, "wdm", 0x240, 0, "",
         "sim:wdm?polls=0&hold=1&temperature=-12.25&sensor=tsic"},
        {"sim:wdm?duration=20000", BareKind::kSimulated, CardSource::kSimulated, "wdm", 0x240, 0, "",
         "sim:wdm?duration=20000"},
        {"system", BareKind::kSimulated, CardSource::kSystem, "wdm", 0x240, 0, "", "system"},
        {"wdm:0", BareKind::kSimulated, CardSource::kSystem, "wdm", 0x240, 0, "", "system"},
        {"wdm:3", BareKind::kSimulated, CardSource::kSystem, "wdm", 0x240, 3, "", "wdm:3"},
        {"isa:0x300", BareKind::kSimulated, CardSource::kPort, "isa", 0x300, 0, "", "isa:0x300"},
        {"legacy:768", BareKind::kSimulated, CardSource::kPort, "legacy", 0x300, 0, "", "legacy:0x300"},
        {"dir:/tmp/my cards:2?x", BareKind::kSimulated, CardSource::kFolder, "wdm", 0x240, 0,
         "/tmp/my cards:2?x", "dir:/tmp/my cards:2?x"},
        {"wdm", BareKind::kSimulated, CardSource::kSimulated, "wdm", 0x240, 0, "", "sim:wdm"},
        {"legacy", BareKind::kSimulated, CardSource::kSimulated, "legacy", 0x240, 0, "", "sim:legacy"},
        {"wdm", BareKind::kSystem, CardSource::kSystem, "wdm", 0x240, 0, "", "system"},
        {"isa", BareKind::kSystem, CardSource::kPort, "isa", 0x240, 0, "", "isa:0x240"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const CardSpec spec = ParseCardSpec(row.text, row.bare);
        EXPECT_EQ(row.source, spec.source);
        EXPECT_STREQ(row.kind, spec.kind->name);
        EXPECT_EQ(row.port, spec.port);
        EXPECT_EQ(row.index, spec.index);
        EXPECT_EQ(row.folder, spec.folder);
        EXPECT_EQ(row.canonical, spec.Text());
        // Parsed with the same reading of bare kinds as the first time, so that setting cannot be
        // the cause of a difference.
        EXPECT_TRUE(ParseCardSpec(spec.Text(), row.bare) == spec) << "the text reads back as the same spec";
    }
}

TEST(CardSpec, TheWorldOfASimulatedCardIsWhatItSays)
{
    // Seed and duration are at the top of an unsigned 32-bit number, 4294967295, and the
    // temperature is at its upper limit of 1950, which shows that the limits themselves are
    // accepted and nothing is narrowed on the way.
    const CardSpec spec = ParseCardSpec(
        "sim:isa?seed=4294967295&polls=9&hold=1&temperature=1950&sensor=analog&duration=4294967295");
    EXPECT_EQ(4294967295u, spec.world.seed);
    EXPECT_EQ(9u, spec.world.polls);
    EXPECT_TRUE(spec.world.hold);
    // An exact comparison is sound here because a double holds 1950 without rounding.
    EXPECT_EQ(1950.0, spec.world.temperature);
    EXPECT_EQ(kAdcAnalogChip, spec.world.sensor);
    EXPECT_EQ(4294967295u, spec.world.duration);
    // Temperatures keep every digit through the text.
    CardSpec odd = ParseCardSpec("sim:wdm");
    // Seventeen significant digits, and the comparison below is exact. Text() must therefore write
    // enough digits for the same double to come back; a default stream precision of six would
    // write 31.1235 and fail.
    odd.world.temperature = 31.123456789012345;
    EXPECT_EQ(odd.world.temperature, ParseCardSpec(odd.Text()).world.temperature) << odd.Text();
}

TEST(CardSpec, AWrongSpecSaysWhatIsWrongInOneMessage)
{
    // Several rows sit just past a limit or look nearly right: 4294967296 is one above the largest
    // seed, "7x" starts with a valid number, and 1e2 would be 100 degrees but exponents are not
    // accepted. A repeated setting is refused instead of letting the last one win, and an empty
    // value, an empty setting and a missing one each have their own message.
    struct Row {
        const char* text;
        // The complete text, compared character by character. It quotes the spec as it was given,
        // so a change of wording in the parser, or a new setting or card form in its lists, has to
        // be made here too.
        const char* message;
    } const rows[] = {
        {"sim:wdx", "card \"sim:wdx\": unknown card kind \"wdx\" (wdm, isa or legacy)"},
        {"sim:isa?seed=x", "card \"sim:isa?seed=x\": seed \"x\" is not a whole number from 0 to 4294967295"},
        {"sim:isa?seed=7x",
         "card \"sim:isa?seed=7x\": seed \"7x\" is not a whole number from 0 to 4294967295"},
        {"sim:isa?seed=7.5",
         "card \"sim:isa?seed=7.5\": seed \"7.5\" is not a whole number from 0 to 4294967295"},
        {"sim:isa?seed=-1",
         "card \"sim:isa?seed=-1\": seed \"-1\" is not a whole number from 0 to 4294967295"},
        {"sim:isa?seed=4294967296",
         "card \"sim:isa?seed=4294967296\": seed \"4294967296\" is not a whole number from 0 to 4294967295"},
        {"sim:wdm?seed=", "card \"sim:wdm?seed=\": seed \"\" is not a whole number from 0 to 4294967295"},
        {"sim:wdm?colour=red",
         "card \"sim:wdm?colour=red\": unknown setting \"colour\" (seed, polls, hold, temperature, sensor, "
         "port, "
         "duration)"},
        {"sim:wdm?port=0x300",
         "card \"sim:wdm?port=0x300\": port belongs to the port cards (isa, legacy), not the WDM card"},
        {"sim:legacy?sensor=tsic",
         "card \"sim:legacy?sensor=tsic\": the legacy port card has no TSic 506; it has a PT100 only"},
        {"sim:wdm?sensor=thermo",
         "card \"sim:wdm?sensor=thermo\": sensor \"thermo\" is not pt100, analog or tsic"},
        {"sim:wdm?hold=2", "card \"sim:wdm?hold=2\": hold \"2\" is not 0 or 1"},
        {"sim:wdm?temperature=3000",
         "card \"sim:wdm?temperature=3000\": temperature \"3000\" is not a temperature from -50 to 1950 "
         "degrees "
         "Celsius"},
        {"sim:wdm?temperature=1e2",
         "card \"sim:wdm?temperature=1e2\": temperature \"1e2\" is not a temperature from -50 to 1950 "
         "degrees "
         "Celsius"},
        {"sim:wdm?temperature=nan",
         "card \"sim:wdm?temperature=nan\": temperature \"nan\" is not a temperature from -50 to 1950 "
         "degrees "
         "Celsius"},
        {"sim:isa?port=0x10000",
         "card \"sim:isa?port=0x10000\": port \"0x10000\" is not a port base from 0 to 0xFFFF (such as 0x300 "
         "or 768)"},
        {"sim:wdm?seed=1&seed=2", "card \"sim:wdm?seed=1&seed=2\": seed is given twice"},
        {"sim:wdm?seed", "card \"sim:wdm?seed\": setting \"seed\" has no value (KEY=VALUE)"},
        {"sim:wdm?", "card \"sim:wdm?\": no setting after \"?\""},
        {"sim:wdm?seed=1&", "card \"sim:wdm?seed=1&\": an empty setting between \"&\"s"},
        {"sim:", "card \"sim:\": no card kind after \"sim:\" (wdm, isa or legacy)"},
        {"wdm:x", "card \"wdm:x\": card index \"x\" is not a whole number from 0 to 4294967295"},
        {"isa:", "card \"isa:\": no port base after \"isa:\""},
        {"legacy:0xZZ",
         "card \"legacy:0xZZ\": port \"0xZZ\" is not a port base from 0 to 0xFFFF (such as 0x300 or 768)"},
        {"dir:", "card \"dir:\": no device folder after \"dir:\""},
        {"usb:1",
         "card \"usb:1\": unknown card \"usb\"; expected sim:KIND, system, wdm:N, isa:PORT, legacy:PORT, "
         "dir:PATH, "
         "or wdm, isa, legacy"},
        {"systems",
         "card \"systems\": unknown card; expected sim:KIND, system, wdm:N, isa:PORT, legacy:PORT, dir:PATH, "
         "or "
         "wdm, isa, legacy"},
        {"",
         "card \"\": no card named; expected sim:KIND, system, wdm:N, isa:PORT, legacy:PORT, dir:PATH, or "
         "wdm, "
         "isa, legacy"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        try {
            // No reading of bare kinds is passed, so the default one applies.
            ParseCardSpec(row.text);
            // Reached when the text was accepted. It records a failure without throwing, so the
            // handler below does not run for it and the remaining rows are still tried.
            ADD_FAILURE() << "read as a spec";
        } catch (const SessionError& e) {
            // All wrong specs share the one kind kBadSpec; the message is what tells them apart.
            EXPECT_EQ(SessionError::kBadSpec, e.kind());
            EXPECT_STREQ(row.message, e.what());
        }
    }
}

}  // namespace
}  // namespace adccardtest
