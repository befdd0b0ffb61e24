#pragma once
/// \file
/// What the card library knows of each kind of card: its limits, what an
/// acquisition really delivers and runs on it, and which lines and sensors it
/// has. Programs over CADC ask here instead of correcting results themselves,
/// so a card kind's rules live in one place and every program shows the same.
///
/// The descriptions are static: the references and pointers stay valid for the
/// life of the process, and every function may be called from any thread.

#include <cstddef>

#include "AdcCodes.h"
#include "AdcTypes.h"

class CADC;

namespace adccard {

/// A closed range of whole numbers, lowest <= highest.
struct ValueRange {
    /// The lowest value in the range.
    long long lowest;
    /// The highest value in the range.
    long long highest;

    /// Whether `value` lies in the range, ends included.
    constexpr bool Contains(long long value) const { return lowest <= value && value <= highest; }
    /// `value` raised to lowest or lowered to highest.
    constexpr long long Clamp(long long value) const
    {
        return value < lowest ? lowest : value > highest ? highest : value;
    }
};

/// One kind of card: its code, name and what an acquisition on it may ask and delivers.
struct CardKind {
    int code;           ///< the card type code: kAdcLegacyCard, kAdcIsaCard or kAdcWdmCard
    const char* name;   ///< "legacy", "isa" or "wdm": the word programs take for it
    const char* title;  ///< for people: "legacy port card", "ISA register card", "WDM card"
    /// Sample points of one acquisition. ADStart clamps a length outside into it
    /// (the legacy card does so itself); PointsDelivered says what comes back.
    ValueRange length;
    /// Acquisitions accumulated into each point; clamped into the range the same
    /// way. AccumulationsRun says how many the card then runs.
    ValueRange accumulations;
    /// The trigger mode byte ADConfig and ADStart pass on, read as unsigned.
    ValueRange trigger;
    int bits;                    ///< the converter's resolution, as CADC::GetADCBit answers
    bool portCard;               ///< reached by port I/O at ADConfig's port base (no driver)
    unsigned portWindow;         ///< ports the card takes from its base on; 0 for the WDM card
    bool peripheralLines;        ///< switch, LEDs, relays, key, power monitor; else they answer 105
    bool configureStartsSensor;  ///< ADConfig switches the temperature measurement on
};

/// Every kind, legacy, ISA and WDM in the order of their codes.
ADC_CARD_API const CardKind* CardKinds(std::size_t& count) noexcept;

/// The kind a card type code selects: 301 and 302 the port cards, every other
/// value the WDM card (as CADC treats them).
ADC_CARD_API const CardKind& CardKindOf(int cardType) noexcept;

/// The kind named `name` ("wdm", "isa", "legacy"), or nullptr.
ADC_CARD_API const CardKind* FindCardKind(const char* name) noexcept;

/// The points a DataRead delivers into each array after ADStart was asked for
/// `length` points: the clamped length. Arrays of this many words are enough.
ADC_CARD_API long long PointsDelivered(const CardKind& kind, long long length) noexcept;

/// The accumulations the card runs into each point when ADStart was asked for
/// `accumulations` (the WDM card is sent one less and runs one more).
ADC_CARD_API long long AccumulationsRun(const CardKind& kind, long long accumulations) noexcept;

/// The points the last DataRead of `adc` (driving a card of `kind`) delivered
/// into each array: the length stored at ADStart, or, on the legacy card, the
/// count the card itself reported (GetRealAcqNum).
ADC_CARD_API long long PointsRead(CADC& adc, const CardKind& kind) noexcept;

/// Whether ADStop ends a running acquisition on the card. The legacy card's
/// acquisition runs to its end whatever is asked (its DataRead stops it), so a
/// program that stopped it must still wait for the end before reading.
ADC_CARD_API bool StopEndsAcquisition(const CardKind& kind) noexcept;

/// Whether ADConfig sets the trigger mode the card keeps (GetAdTrigmode): the
/// legacy card's does; the others take the mode at ADStart.
ADC_CARD_API bool ConfigureSetsTrigger(const CardKind& kind) noexcept;

/// The word DataRead gives for a point where nothing answers at the port base:
/// a floating bus reads all ones in each byte the card's words are made of
/// (three on the legacy card, four on the ISA card), which no sum of converter
/// codes reaches. 0 for the WDM card, whose driver answers or fails instead.
ADC_CARD_API adc_ulong FloatingBusWord(const CardKind& kind) noexcept;

/// Whether the data DataRead gave for `points` points on a card of `kind` are
/// what a port base with nothing at it gives: every word of both arrays the
/// kind's FloatingBusWord. No sum of converter codes reads so, so such data are
/// no measurement. False for the WDM card, and for no points.
ADC_CARD_API bool DataFromFloatingBus(const CardKind& kind, const adc_ulong* word1, const adc_ulong* word2,
                                      long long points) noexcept;

/// The peripheral lines of the cards that have them (CardKind::peripheralLines).
enum class PeripheralLineId : int {
    kSwitch = 0,        ///< the optical switch: written as a position, read back as its status byte
    kKey = 1,           ///< the key lines
    kPowerMonitor = 2,  ///< the power-monitor lines
    kLeds = 3,          ///< the LEDs
    kRelays = 4,        ///< the relays
};

/// One peripheral line: its names, its width, and the CADC members that read
/// and write it.
struct PeripheralLine {
    PeripheralLineId id;  ///< which line
    const char* name;     ///< the word programs take: "switch", "key", "power_monitor", "leds", "relays"
    const char* title;    ///< for people: "optical switch", "key", "power monitor", "LEDs", "relays"
    int bits;             ///< the width of its value: 8, 16 for the LEDs, 24 for the relays
    adc_ulong highest;    ///< the highest value a write takes and a read gives: 2^bits - 1
    bool readable;        ///< a read member gives its value
    bool writable;        ///< a write member sets it
    const char* readOperation;   ///< the CADC member that reads it ("ReadLSwitch", ...)
    const char* writeOperation;  ///< the CADC member that writes it ("WriteLSwitch", ...)
    /// Why a read may give other bits than were written, for people: the
    /// switch answers its status, the instrument drives the key and power lines.
    const char* readsBack;
};

/// Every peripheral line, in the order of their ids.
ADC_CARD_API const PeripheralLine* PeripheralLines(std::size_t& count) noexcept;

/// The line `id` names (every id has one).
ADC_CARD_API const PeripheralLine& PeripheralLineOf(PeripheralLineId id) noexcept;

/// The line named `name` (PeripheralLine::name), or nullptr.
ADC_CARD_API const PeripheralLine* FindPeripheralLine(const char* name) noexcept;

/// Whether the card serves sensor kind `sensorKind` (kAdcPt100, kAdcAnalogChip,
/// kAdcTsic): the legacy card has a PT100 only.
ADC_CARD_API bool ServesSensor(const CardKind& kind, int sensorKind) noexcept;

/// A temperature sensor and the span its converter can tell apart. A reading at
/// either end is a sensor at its limit (or beyond it: the converter saturates),
/// not a temperature: PT100 -16.758 to 252.465 degC, analog chip -50 to 1950,
/// TSic 506 -10 to 60. ReadTem itself converts every word as it comes; programs
/// that show a reading ask ReadingInRange first.
struct SensorKind {
    int code;           ///< kAdcPt100, kAdcAnalogChip or kAdcTsic
    const char* name;   ///< "pt100", "analog" or "tsic"
    const char* title;  ///< for people: "PT100", "analog temperature chip", "TSic 506"
    float lowest;       ///< the reading of the converter's lowest code, in degC
    float highest;      ///< the reading of the highest code the sensor can give, in degC
};

/// Every sensor kind, in the order of their codes.
ADC_CARD_API const SensorKind* SensorKinds(std::size_t& count) noexcept;

/// The sensor kind of code `sensorKind`, or nullptr for a code ReadTem refuses.
ADC_CARD_API const SensorKind* SensorKindOf(int sensorKind) noexcept;

/// The sensor kind named `name` ("pt100", "analog", "tsic"), or nullptr.
ADC_CARD_API const SensorKind* FindSensorKind(const char* name) noexcept;

/// The sensor kind `sensorKind` as card `kind` reads it, with the span of that
/// card's converter, or nullptr where the card does not serve it: the legacy
/// card converts its PT100's 10-bit reading itself (-16.758 to 117.788 degC);
/// the others are SensorKindOf's.
ADC_CARD_API const SensorKind* SensorOn(const CardKind& kind, int sensorKind) noexcept;

/// Whether ReadTem's `celsius` lies strictly inside the sensor's span, so that
/// it is a temperature and not a saturated converter (NaN is not).
ADC_CARD_API bool ReadingInRange(const SensorKind& kind, float celsius) noexcept;

/// The library's version, "MAJOR.MINOR.PATCH", as the package and SONAME carry it.
ADC_CARD_API const char* LibraryVersion() noexcept;

}  // namespace adccard
