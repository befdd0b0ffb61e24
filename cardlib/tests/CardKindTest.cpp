// The library's description of each card kind and sensor against what the
// facade and the simulated cards really do with an acquisition and a reading.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "AdcStatus.h"
#include "CardKind.h"
#include "PortCardRig.h"

namespace adccardtest {
namespace {

using adccard::CardKind;
using adccard::CardKindOf;

// Holds the library's table of card kinds and sensors against the behaviour of the CADC facade
// running on simulated cards. A test takes a CardKind or SensorKind, performs the same
// configuration, acquisition or temperature reading through a PortCardRig, and expects the
// description to predict the outcome. New rigs are built for each case, so settings do not carry
// over from one card kind or row to the next. A change to the facade's limits or to the table
// alone shows up here as a disagreement between the two.
TEST(CardKind, EveryCodeSelectsTheKindTheFacadeDrives)
{
    EXPECT_EQ(CardKindOf(301).code, 301);
    EXPECT_EQ(CardKindOf(302).code, 302);
    // Codes other than 301 and 302 all fall back to 303, negative ones included; there is no error
    // result to check for.
    for (const int other : {303, 0, -1, 304, 1000}) EXPECT_EQ(CardKindOf(other).code, 303) << other;
    std::size_t count = 0;
    const CardKind* kinds = adccard::CardKinds(count);
    ASSERT_EQ(count, 3u);
    for (std::size_t i = 0; i < count; ++i) {
        // Compares addresses, not contents: both lookups must return the entry in the library's
        // own table, which lets callers compare kinds by pointer.
        EXPECT_EQ(adccard::FindCardKind(kinds[i].name), &kinds[i]);
        EXPECT_EQ(&CardKindOf(kinds[i].code), &kinds[i]);
    }
    EXPECT_EQ(adccard::FindCardKind("WDM"), nullptr);
    EXPECT_EQ(adccard::FindCardKind(nullptr), nullptr);
}

TEST(CardKind, BitsAndLinesAreWhatTheFacadeAnswers)
{
    for (const int code : {kLegacy, kIsa, kWdm}) {
        SCOPED_TRACE(code);
        PortCardRig rig;
        const CardKind& kind = CardKindOf(code);
        ASSERT_EQ(rig.adc.ADConfig(0, rig.Base(code), code), 0);
        EXPECT_EQ(rig.adc.GetADCBit(), kind.bits);
        // A card without the peripheral lines must refuse the write, so a result of 0 has to match
        // the flag in both directions.
        EXPECT_EQ(rig.adc.WriteLED(1) == 0, kind.peripheralLines);
        EXPECT_EQ(kind.portCard, code != kWdm);
    }
}

// What ADStart was asked for, against what the card was set to and delivered.
struct Asked {
    long long length, accumulations;
};
// The pairs sit below, at and just past possible limits, such as 16300 and 16301 or 65535 and
// 65536, and end at the largest 32-bit value, which the cast to adc_long still keeps.
const Asked kAsked[] = {{1, 1},         {0, 0},     {-5, -5},       {100, 3},
                        {128, 1},       {1024, 16}, {16300, 65535}, {16301, 65536},
                        {20000, 70000}, {32000, 2}, {40000, 1},     {2147483647, 2147483647}};

TEST(CardKind, PointsDeliveredAndAccumulationsRunAreTheCardsOwn)
{
    for (const int code : {kLegacy, kIsa, kWdm}) {
        const CardKind& kind = CardKindOf(code);
        for (const Asked& a : kAsked) {
            SCOPED_TRACE(std::string(kind.name) + " length " + std::to_string(a.length) + " accumulations " +
                         std::to_string(a.accumulations));
            PortCardRig rig;
            // The prediction is made from the request alone, before the card is touched, and
            // everything the card then shows is held against it.
            const long long points = adccard::PointsDelivered(kind, a.length);
            const long long runs = adccard::AccumulationsRun(kind, a.accumulations);
            // Checked ahead of the skip below, so the long legacy cases are at least tested for a
            // result within the described range.
            EXPECT_TRUE(kind.length.Contains(points));
            EXPECT_TRUE(kind.accumulations.Contains(runs));
            // The legacy card's memory read costs ten accesses a point: keep it short.
            if (code == kLegacy && points > 2000) continue;
            ASSERT_EQ(rig.adc.ADStart(0, static_cast<adc_long>(a.length),
                                      static_cast<adc_long>(a.accumulations), rig.Base(code), code),
                      0);
            ASSERT_TRUE(rig.PollUntilOver(100000));
            // A guard word past the described size stays untouched.
            std::vector<adc_ulong> d1(static_cast<std::size_t>(points) + 1, 0xA5A5A5A5u), d2(d1);
            ASSERT_EQ(rig.adc.DataRead(d1.data(), d2.data()), 0);
            EXPECT_EQ(d1.back(), 0xA5A5A5A5u);
            EXPECT_EQ(d2.back(), 0xA5A5A5A5u);
            if (code == kWdm) {
                EXPECT_EQ(rig.wdm.Model().SampleLength(), points);
                EXPECT_EQ(rig.wdm.Model().AccCount() + 1, runs);  // it runs one more than told
            } else if (code == kIsa) {
                // For 128 points the registers hold 129, while the accumulation registers on the
                // next line hold the number of runs as it is.
                EXPECT_EQ(rig.isa.SampleLengthRegisters(), points + 1);  // the register counts one more
                EXPECT_EQ(rig.isa.AccCountRegisters(), runs);
            } else {
                EXPECT_EQ(rig.adc.GetRealAcqNum(), points);
            }
            // Comes after the acquisition because it asks the facade, whereas points was worked
            // out from the description.
            EXPECT_EQ(adccard::PointsRead(rig.adc, kind), points);
        }
    }
}

// What a program must know of a card's own ways, against what the facade does.
TEST(CardKind, StopTriggerAndAnEmptyBusAreWhatTheCardDoes)
{
    for (const int code : {kLegacy, kIsa, kWdm}) {
        SCOPED_TRACE(code);
        const CardKind& kind = CardKindOf(code);
        PortCardRig rig;
        ASSERT_EQ(rig.adc.ADConfig(5, rig.Base(code), code), 0);
        // Both sides are truth values: the mode reads back as 5 exactly on those cards where
        // configuring is described as setting the trigger.
        EXPECT_EQ(rig.adc.GetAdTrigmode() == 5, adccard::ConfigureSetsTrigger(kind));

        // A stopped acquisition is no longer there to read, except where it runs on.
        ASSERT_EQ(rig.adc.ADStart(0, 256, 1, rig.Base(code), code), 0);
        ASSERT_EQ(rig.adc.ADStop(), 0);
        std::vector<adc_ulong> d1(2000), d2(2000);
        // kAdcNotRunning is the sign that the stop ended the acquisition; any other answer counts
        // as the card having run on.
        EXPECT_EQ(rig.adc.DataRead(d1.data(), d2.data()) != kAdcNotRunning,
                  !adccard::StopEndsAcquisition(kind));

        // A port card's base where nothing answers.
        if (!kind.portCard) {
            // A card that is not reached through ports has no bus to float, and its description
            // says 0.
            EXPECT_EQ(adccard::FloatingBusWord(kind), 0u);
            continue;
        }
        PortCardRig empty;
        const int nowhere = 0x100;
        ASSERT_EQ(empty.adc.ADStart(0, 128, 1, nowhere, code), 0);
        // Bounded at 100 polls because a card whose state keeps reading as running would hold the
        // loop for ever.
        for (int i = 0; i < 100 && empty.adc.IsAcqOver() != 1; ++i) {}
        // The ISA card's state reads as running there, so its read fails; the
        // legacy card reads its memory unasked and gets the bus.
        const int read = empty.adc.DataRead(d1.data(), d2.data());
        if (code == kIsa) {
            EXPECT_EQ(read, kAdcReadFailed);
            continue;
        }
        ASSERT_EQ(read, 0);
        // The start and the read both report success with no card there, so the data itself is the
        // only hint: it equals the described floating word.
        EXPECT_EQ(d1[0], adccard::FloatingBusWord(kind));
        EXPECT_EQ(d2[0], adccard::FloatingBusWord(kind));
    }
}

TEST(SensorKind, ReadingsAtTheConvertersEndsAreOutOfRange)
{
    struct Row {
        const char* sensor;
        TemperatureSensor model;
        double presented;
        bool inRange;
    };
    // Rows come in pairs around a limit where it matters: the analog chip passes at 1949 and fails
    // at 1950, the tsic passes at 59.9 and fails at 60.5.
    const Row rows[] = {
        {"pt100", TemperatureSensor::Pt100, 25, true},
        {"pt100", TemperatureSensor::Pt100, -16, true},
        {"pt100", TemperatureSensor::Pt100, -40, false},
        {"pt100", TemperatureSensor::Pt100, 252, true},
        {"pt100", TemperatureSensor::Pt100, 1500, false},
        {"analog", TemperatureSensor::AnalogChip, 25, true},
        {"analog", TemperatureSensor::AnalogChip, -50, false},
        {"analog", TemperatureSensor::AnalogChip, 1949, true},
        {"analog", TemperatureSensor::AnalogChip, 1950, false},
        {"tsic", TemperatureSensor::Tsic506, 25, true},
        {"tsic", TemperatureSensor::Tsic506, 59.9, true},
        {"tsic", TemperatureSensor::Tsic506, 60.5, false},
        {"tsic", TemperatureSensor::Tsic506, 1000, false},
        {"tsic", TemperatureSensor::Tsic506, -10, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.sensor) + " at " + std::to_string(row.presented));
        const adccard::SensorKind* kind = adccard::FindSensorKind(row.sensor);
        ASSERT_NE(kind, nullptr);
        EXPECT_EQ(adccard::SensorKindOf(kind->code), kind);
        PortCardRig rig;
        rig.wdm.Model().SetSensor(row.model);
        rig.wdm.Model().SetTemperature(row.presented);
        ASSERT_EQ(rig.adc.ADConfig(0, 0, kWdm), 0);
        // Starts as NAN, which is never in range, so an in-range row cannot pass on a value that
        // ReadTem did not write.
        float celsius = NAN;
        // ReadTem answers 0 for the out-of-range rows as well, so a caller has to use
        // ReadingInRange to notice a reading stuck at an end.
        ASSERT_EQ(rig.adc.ReadTem(celsius, kind->code), 0);
        EXPECT_EQ(adccard::ReadingInRange(*kind, celsius), row.inRange) << celsius;
        // An out-of-range reading need not be near the temperature presented, so closeness is
        // asked only of the others.
        if (row.inRange) {
            EXPECT_NEAR(celsius, row.presented, 0.2);
        }
    }
    EXPECT_FALSE(adccard::ReadingInRange(*adccard::SensorKindOf(kAdcPt100), NAN));
    EXPECT_EQ(adccard::SensorKindOf(204), nullptr);
}

TEST(SensorKind, TheLegacyCardServesThePt100Only)
{
    const CardKind& legacy = CardKindOf(kLegacy);
    EXPECT_TRUE(adccard::ServesSensor(legacy, kAdcPt100));
    EXPECT_FALSE(adccard::ServesSensor(legacy, kAdcAnalogChip));
    EXPECT_FALSE(adccard::ServesSensor(legacy, kAdcTsic));
    EXPECT_TRUE(adccard::ServesSensor(CardKindOf(kWdm), kAdcTsic));
    // 204 is no sensor code, and an unknown code is answered with false even for the card that
    // serves the tsic.
    EXPECT_FALSE(adccard::ServesSensor(CardKindOf(kWdm), 204));
}

// The legacy card converts a 10-bit reading of its own: the span its readings
// end at is that card's, not the WDM card's PT100 span.
TEST(SensorKind, EachCardsSensorHasItsOwnConvertersSpan)
{
    const CardKind& legacy = CardKindOf(kLegacy);
    EXPECT_EQ(adccard::SensorOn(legacy, kAdcAnalogChip), nullptr);
    EXPECT_EQ(adccard::SensorOn(CardKindOf(kWdm), kAdcTsic), adccard::SensorKindOf(kAdcTsic));
    EXPECT_EQ(adccard::SensorOn(CardKindOf(kIsa), kAdcPt100), adccard::SensorKindOf(kAdcPt100));
    // This entry, not the one from SensorKindOf, must judge the legacy readings below, because the
    // span depends on the card as well as the sensor.
    const adccard::SensorKind* pt100 = adccard::SensorOn(legacy, kAdcPt100);
    ASSERT_NE(pt100, nullptr);
    struct Row {
        std::uint16_t raw;
        bool inRange;
    } const rows[] = {{0, false}, {1, true}, {0x3FE, true}, {0x3FF, false}};
    // The raw values run from 0 to 0x3FF, the ends of ten bits. Only the two ends are out of
    // range; their neighbours 1 and 0x3FE are ordinary readings.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.raw);
        PortCardRig rig;
        rig.legacy.SetTemperatureRaw(row.raw);
        ASSERT_EQ(rig.adc.ADConfig(0, rig.Base(kLegacy), kLegacy), 0);
        float celsius = NAN;
        ASSERT_EQ(rig.adc.ReadTem(celsius, kAdcPt100), 0);
        EXPECT_EQ(adccard::ReadingInRange(*pt100, celsius), row.inRange) << celsius;
    }
}

// The legacy card reads its memory from a base with nothing at it; what it gets
// is told from any real data, which the simulated cards give.
TEST(CardKind, DataFromAnEmptyBusAreToldFromAnyMeasurement)
{
    const CardKind& legacy = CardKindOf(kLegacy);
    const CardKind& isa = CardKindOf(kIsa);
    const CardKind& wdm = CardKindOf(kWdm);
    const adc_ulong ones24 = 0xFFFFFF, ones32 = 0xFFFFFFFF;
    struct Row {
        const char* what;
        const CardKind& kind;
        std::vector<adc_ulong> word1, word2;
        bool floating;
    } const rows[] = {
        {"legacy, every word all ones", legacy, {ones24, ones24}, {ones24, ones24}, true},
        {"legacy, one word of the second array differs", legacy, {ones24, ones24}, {ones24, 7}, false},
        {"legacy, 32 bits of ones are no 24-bit bus", legacy, {ones32}, {ones32}, false},
        {"ISA, every word all ones", isa, {ones32, ones32, ones32}, {ones32, ones32, ones32}, true},
        {"ISA, the last word of the first array differs",
         isa,
         {ones32, ones32, 0},
         {ones32, ones32, ones32},
         false},
        {"WDM: its driver answers or fails", wdm, {0, 0}, {0, 0}, false},
        {"no points", legacy, {}, {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.floating, adccard::DataFromFloatingBus(row.kind, row.word1.data(), row.word2.data(),
                                                             (long long)row.word1.size()));
    }

    // What the legacy card really reads at an empty base, and what it reads at its own.
    for (const int base : {0x100, kLegacyBase}) {
        SCOPED_TRACE(base);
        PortCardRig rig;
        ASSERT_EQ(rig.adc.ADStart(0, 128, 1, base, kLegacy), 0);
        rig.PollUntilOver();
        std::vector<adc_ulong> d1(200), d2(200);
        ASSERT_EQ(rig.adc.DataRead(d1.data(), d2.data()), 0);
        EXPECT_EQ(base != kLegacyBase,
                  adccard::DataFromFloatingBus(legacy, d1.data(), d2.data(), rig.adc.GetRealAcqNum()));
    }
}

TEST(PeripheralLine, EachLineHasOneNameAndItsWidth)
{
    std::size_t count = 0;
    const adccard::PeripheralLine* lines = adccard::PeripheralLines(count);
    ASSERT_EQ(5u, count);
    for (std::size_t i = 0; i < count; ++i) {
        const adccard::PeripheralLine& line = lines[i];
        SCOPED_TRACE(line.name);
        EXPECT_EQ(int(line.id), int(i)) << "in the order of their ids";
        EXPECT_EQ(&line, &adccard::PeripheralLineOf(line.id));
        EXPECT_EQ(&line, adccard::FindPeripheralLine(line.name));
        EXPECT_EQ(line.highest, adc_ulong((1ull << line.bits) - 1));
        // A failure of either member reads as a line's, not as a failed stop.
        EXPECT_STREQ(AdcStatusNameFor(105, line.readOperation), AdcStatusNameFor(105, line.writeOperation));
        EXPECT_STRNE(AdcStatusNameFor(105, line.readOperation), AdcStatusName(105));
    }
    EXPECT_EQ(nullptr, adccard::FindPeripheralLine("relay"));
    EXPECT_EQ(nullptr, adccard::FindPeripheralLine(nullptr));
    EXPECT_EQ(24, adccard::PeripheralLineOf(adccard::PeripheralLineId::kRelays).bits);
}

// The relays' width is the card's: a fourth byte written never reads back.
TEST(PeripheralLine, TheRelaysReadBackTheir24Bits)
{
    PortCardRig rig;
    ASSERT_EQ(rig.adc.ADConfig(0, 0, kWdm), 0);
    const adc_ulong highest = adccard::PeripheralLineOf(adccard::PeripheralLineId::kRelays).highest;
    ASSERT_EQ(rig.adc.WriteRelay(0x5A000000 | highest), 0);
    adc_ulong read = 0;
    ASSERT_EQ(rig.adc.ReadRelay(read), 0);
    EXPECT_EQ(highest, read);
}

TEST(CardKind, TheLibraryNamesItsVersion)
{
    EXPECT_STREQ(adccard::LibraryVersion(), ADC_TEST_PROJECT_VERSION);
}

}  // namespace
}  // namespace adccardtest
