/*
 * Answers questions about card kinds, temperature sensors and peripheral lines from constant
 * tables, so callers get pointers into static data that they never free. Lookups by code or name
 * scan a table in order. The rules on lengths, stopping, triggers and floating buses work from the
 * CardKind passed in, usually found first with CardKindOf or FindCardKind. Sensor spans are not
 * typed in as numbers but computed by the converters' own code on first use, and ReadingInRange
 * relies on that.
 */
#include "CardKind.h"

#include "CADC.h"

#include <bit>
#include <cstring>

#include "CADIO1.h"
#include "Temperature.h"

namespace adccard {
namespace {

// Values the facade's paths and the backends apply: the WDM and ISA cards'
// memory holds 16300 points and their count register 16 bits; the legacy card
// clamps to 32000 points and counts 1..65536 itself.
constexpr CardKind kKinds[] = {
    {kAdcLegacyCard,
     "legacy",
     "legacy port card",
     {1, 32000},
     {1, 65536},
     {0, 255},
     8,
     true,
     0x15,
     false,
     false},
    {kAdcIsaCard, "isa", "ISA register card", {128, 16300}, {1, 65535}, {0, 255}, 12, true, 28, false, true},
    {kAdcWdmCard, "wdm", "WDM card", {128, 16300}, {1, 65535}, {0, 255}, 12, false, 0, true, true},
};

}  // namespace

const CardKind* CardKinds(std::size_t& count) noexcept
{
    count = sizeof kKinds / sizeof kKinds[0];
    return kKinds;
}

// An unlisted code falls through to the third entry, so the WDM card must keep index 2 when the
// table changes.
const CardKind& CardKindOf(int cardType) noexcept
{
    for (const CardKind& kind : kKinds)
        if (kind.code == cardType) return kind;
    return kKinds[2];
}

const CardKind* FindCardKind(const char* name) noexcept
{
    // strcmp needs a real string, so null is answered here as an unknown name.
    if (!name) return nullptr;
    for (const CardKind& kind : kKinds)
        if (std::strcmp(kind.name, name) == 0) return &kind;
    return nullptr;
}

// On the WDM card a request for 100 points gives 128 and one for 20000 gives 16300.
long long PointsDelivered(const CardKind& kind, long long length) noexcept
{
    return kind.length.Clamp(length);
}

long long AccumulationsRun(const CardKind& kind, long long accumulations) noexcept
{
    return kind.accumulations.Clamp(accumulations);
}

bool ServesSensor(const CardKind& kind, int sensorKind) noexcept
{
    if (sensorKind == kAdcPt100) return true;
    return (sensorKind == kAdcAnalogChip || sensorKind == kAdcTsic) && kind.code != kAdcLegacyCard;
}

namespace {

// The conversion's status is dropped: a word it refused would leave the starting 0 as the reading,
// so callers pass only words it accepts.
float Reading(adc_ulong raw, int kind)
{
    float celsius = 0;
    ConvertTemperature(raw, kind, celsius);
    return celsius;
}

// A TSic word carrying `value` with both parity bits right.
adc_ulong TsicWord(unsigned value)
{
    // Each parity bit is 1 when its part has an odd number of ones. For 0x7FF the low byte has
    // eight ones and the high part three, so only bit 15 is added: 0x87FF. A value must fit in 14
    // bits, or it would run into the parity bits.
    const unsigned low = value & 0xFF, high = (value >> 8) & 0x3F;
    return value | (static_cast<unsigned>(std::popcount(low) & 1) << 14) |
           (static_cast<unsigned>(std::popcount(high) & 1) << 15);
}

// The ends are the converters' own readings of their end codes, so a saturated
// word compares equal to them. The TSic 506 gives 11 bits (-10 to 60 degC).
const SensorKind* Sensors()
{
    static const SensorKind sensors[] = {
        {kAdcPt100, "pt100", "PT100", Reading(0, kAdcPt100), Reading(0x7FF << 5, kAdcPt100)},
        {kAdcAnalogChip, "analog", "analog temperature chip", Reading(0, kAdcAnalogChip),
         Reading(0x7FFF, kAdcAnalogChip)},
        {kAdcTsic, "tsic", "TSic 506", Reading(TsicWord(0), kAdcTsic), Reading(TsicWord(0x7FF), kAdcTsic)},
    };
    return sensors;
}

// Kept by hand in step with the array in Sensors(): a larger number would read past its end, a
// smaller one would hide the last sensors.
constexpr std::size_t kSensorCount = 3;

}  // namespace

const SensorKind* SensorKinds(std::size_t& count) noexcept
{
    count = kSensorCount;
    return Sensors();
}

const SensorKind* SensorKindOf(int sensorKind) noexcept
{
    for (std::size_t i = 0; i < kSensorCount; ++i)
        if (Sensors()[i].code == sensorKind) return &Sensors()[i];
    return nullptr;
}

const SensorKind* FindSensorKind(const char* name) noexcept
{
    if (!name) return nullptr;
    for (std::size_t i = 0; i < kSensorCount; ++i)
        if (std::strcmp(Sensors()[i].name, name) == 0) return &Sensors()[i];
    return nullptr;
}

// On the legacy card a read that faults leaves the earlier count in place, so the result describes
// new data only after DataRead answered 0.
long long PointsRead(CADC& adc, const CardKind& kind) noexcept
{
    if (kind.code == kAdcLegacyCard) return adc.GetRealAcqNum();
    return adc.GetAdAcqlen();
}

// On the legacy card ADStop answers 0 without touching the hardware, so that 0 does not mean the
// acquisition has ended.
bool StopEndsAcquisition(const CardKind& kind) noexcept { return kind.code != kAdcLegacyCard; }

// The ISA card is also sent the mode by ADConfig, but the facade records it only at ADStart.
bool ConfigureSetsTrigger(const CardKind& kind) noexcept { return kind.code == kAdcLegacyCard; }

adc_ulong FloatingBusWord(const CardKind& kind) noexcept
{
    if (!kind.portCard) return 0;
    return kind.code == kAdcLegacyCard ? 0xFFFFFFu : 0xFFFFFFFFu;
}

bool DataFromFloatingBus(const CardKind& kind, const adc_ulong* word1, const adc_ulong* word2,
                         long long points) noexcept
{
    // The WDM card must leave here, since its word 0 would match genuine zero data; with no points
    // the loop below would find no mismatch and answer true.
    if (!kind.portCard || points <= 0 || !word1 || !word2) return false;
    const adc_ulong floating = FloatingBusWord(kind);
    for (long long i = 0; i < points; ++i)
        if (word1[i] != floating || word2[i] != floating) return false;
    return true;
}

namespace {

// The relays are 24 on the card: a read gives three bytes, so a fourth written
// would never read back.
constexpr PeripheralLine kLines[] = {
    {PeripheralLineId::kSwitch, "switch", "optical switch", 8, 0xFF, true, true, "ReadLSwitch",
     "WriteLSwitch", "the switch reads back its status, not the position written"},
    {PeripheralLineId::kKey, "key", "key", 8, 0xFF, true, true, "ReadKey", "WriteKey",
     "the instrument drives the key lines too"},
    {PeripheralLineId::kPowerMonitor, "power_monitor", "power monitor", 8, 0xFF, true, true, "ReadPwrMon",
     "WritePwrMon", "the instrument drives the power-monitor lines too"},
    {PeripheralLineId::kLeds, "leds", "LEDs", 16, 0xFFFF, true, true, "ReadLED", "WriteLED",
     "the card answered another pattern than it was given"},
    {PeripheralLineId::kRelays, "relays", "relays", 24, 0xFFFFFF, true, true, "ReadRelay", "WriteRelay",
     "the card answered another pattern than it was given"},
};

}  // namespace

const PeripheralLine* PeripheralLines(std::size_t& count) noexcept
{
    count = sizeof kLines / sizeof kLines[0];
    return kLines;
}

const PeripheralLine& PeripheralLineOf(PeripheralLineId id) noexcept
{
    for (const PeripheralLine& line : kLines)
        if (line.id == id) return line;
    // Reached only by a value cast to the enum from outside its list; it gets the switch line.
    return kLines[0];
}

const PeripheralLine* FindPeripheralLine(const char* name) noexcept
{
    if (!name) return nullptr;
    for (const PeripheralLine& line : kLines)
        if (std::strcmp(line.name, name) == 0) return &line;
    return nullptr;
}

const SensorKind* SensorOn(const CardKind& kind, int sensorKind) noexcept
{
    if (!ServesSensor(kind, sensorKind)) return nullptr;
    // Past this test only the legacy card's PT100 is left, so one entry is enough.
    if (kind.code != kAdcLegacyCard) return SensorKindOf(sensorKind);
    // Its reading has 10 bits, so its highest end lies below the other cards'.
    static const SensorKind legacyPt100 = {kAdcPt100, "pt100", "PT100", CADIO1::ReadingOf(0),
                                           CADIO1::ReadingOf(0x3FF)};
    return &legacyPt100;
}

// With the TSic 506, a reading of 60 is refused and 59.9 accepted.
bool ReadingInRange(const SensorKind& kind, float celsius) noexcept
{
    return kind.lowest < celsius && celsius < kind.highest;
}

const char* LibraryVersion() noexcept { return ADC_CARD_VERSION; }

}  // namespace adccard
