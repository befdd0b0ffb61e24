#pragma once
/// \file
/// An acquisition as the card session hands it out: a record of what was asked,
/// what the card ran and delivered, when, at which temperature, and whether it
/// succeeded. A failed acquisition is a record too, with its reason, and never
/// carries data: no call hands out an earlier acquisition's data in its place.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "AdcTypes.h"
#include "SessionApi.h"
#include "SessionError.h"

namespace adccard {

/// What an acquisition is asked to run with. The ranges are the card kind's
/// (CardKind::length, accumulations, trigger); a value outside is refused
/// (kOutOfRange), not clamped.
struct AcquisitionSettings {
    long long length = 1024;      ///< sample points
    long long accumulations = 1;  ///< acquisitions accumulated into each point
    int trigger = 0;              ///< the trigger mode byte
};

/// A temperature as the session read it, with whether it is one.
struct TemperatureReading {
    /// Whether the reading is a temperature.
    enum State {
        kNotMeasured,  ///< not read: no such sensor on this card, or its measurement is off (why says which)
        kMeasured,     ///< celsius is the temperature
        kSaturated,    ///< the converter is at an end of the sensor's span: saturated or not connected
        kFailed,       ///< the card failed the read (status)
    };
    State state = kNotMeasured;  ///< whether it is a temperature
    float celsius = NAN;         ///< degrees Celsius; NaN unless kMeasured
    int sensor = 0;              ///< the sensor kind code (kAdcPt100, kAdcAnalogChip, kAdcTsic), 0 for none
    int status = 0;              ///< the card library's status code of the read, where it failed
    std::string why;             ///< for people, unless kMeasured

    /// Whether celsius is a temperature.
    bool Measured() const noexcept { return state == kMeasured; }
};

/// "not measured", "measured", "saturated" or "failed". Static, never null.
ADC_SESSION_API const char* TemperatureStateName(TemperatureReading::State state) noexcept;

/// Room the caller lends for an acquisition's words: at least 2 x the points the
/// card delivers (adccard::PointsDelivered), word 1 of every point first, then
/// word 2.
struct WordBuffer {
    adc_ulong* words = nullptr;  ///< null: the record owns its words
    std::size_t capacity = 0;    ///< in words
};

/// One acquisition of a session, as it ended.
struct Acquisition {
    std::string session;             ///< the identity of the session that ran it
    std::uint64_t number = 0;        ///< 1, 2, ... within the session; a failed one takes its number too
    AcquisitionSettings asked;       ///< what it was asked to run with
    long long points = 0;            ///< the points delivered into each word's array (0 when failed)
    long long accumulationsRun = 0;  ///< the accumulations the card ran into each point
    int trigger = 0;                 ///< the trigger mode it ran with
    std::int64_t startNs = 0;        ///< UTC, ns since the epoch: when it was started
    std::int64_t endNs = 0;          ///< UTC, ns: when the card reported it over; 0 if it never did
    unsigned polls = 0;              ///< the state polls until the card reported it over
    TemperatureReading temperature;  ///< read after the data, where the card measures the session's sensor
    bool ok = false;                 ///< the data are the card's, and whole
    SessionError::Kind failure = SessionError::kNone;  ///< why not, when not ok
    int status = 0;                ///< the card library's status code of the failure, where there is one
    std::string operation;         ///< the CADC member that failed, or the session's step
    std::string why;               ///< the failure for people
    std::vector<adc_ulong> words;  ///< the data, unless a caller's WordBuffer holds them
    /// The caller's buffer holding the data, where one was given: a view, valid
    /// until the caller reuses that buffer.
    const adc_ulong* view = nullptr;

    /// Word 1 of every point, then word 2; null when not ok.
    const adc_ulong* Words() const noexcept { return !ok ? nullptr : view ? view : words.data(); }
    /// Word 1 of point 0 onwards.
    const adc_ulong* Word1() const noexcept { return Words(); }
    /// Word 2 of point 0 onwards.
    const adc_ulong* Word2() const noexcept { return ok ? Words() + points : nullptr; }
    /// 2 x points when ok, else 0.
    std::size_t WordCount() const noexcept { return ok ? std::size_t(points) * 2 : 0; }
};

}  // namespace adccard
