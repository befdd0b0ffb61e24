#pragma once
/// \file
/// A behaviour model of the WDM card as its driver presents it: the driver side
/// answers control requests (code, input bytes, output capacity) and data reads
/// exactly as the driver contract gives them; the world side sets what the
/// instrument presents (temperature, switch status, key, when an acquisition ends),
/// reads back what the card was told, and makes the driver fail. The model knows
/// nothing of how it is reached: an in-process DeviceAccess (SimWdmDriver) and a
/// driver process serving a device file can both stand in front of it.
///
/// This is the card for C++ programs; the card itself, its data and its limits
/// are those of the freestanding WdmCardCore it holds (WdmCardCore.h), which the
/// drivers outside this process carry too. The log keeps the last
/// WdmCardCore::kLogCapacity requests.

#include <cstdint>
#include <string>
#include <vector>

#include "AdcSimApi.h"
#include "SteadyCardClock.h"
#include "WdmCardCore.h"

/// One request as the card saw it, with all its input.
struct CardRequest {
    bool read;                     ///< a data read rather than a control request
    std::uint32_t code;            ///< control code (0 for a read)
    std::vector<std::uint8_t> in;  ///< input bytes (the first 16 of a longer input)
    std::uint32_t outCapacity;     ///< output capacity, or the bytes a read asked for
    bool refused;                  ///< the driver rejected it
};

/// The simulated WDM card for C++ users: its world side and the requests it saw, over WdmCardCore.
class ADC_SIM_API WdmCardModel {
public:
    /// A card whose data come from `seed`, keeping time by adccard::SteadyCardClock().
    explicit WdmCardModel(std::uint32_t seed = 1) : core_(seed)
    {
        core_.SetClock(&adccard::SteadyCardClock());
    }

    // ---- driver side -------------------------------------------------------
    /// `returned` receives the bytes answered into `out` (at most `outCapacity`,
    /// unless the world side makes the driver overstate it). False: refused.
    bool Control(std::uint32_t code, const std::uint8_t* in, std::uint32_t inLength, std::uint8_t* out,
                 std::uint32_t outCapacity, std::uint32_t& returned)
    {
        return core_.Control(code, in, inLength, out, outCapacity, returned);
    }
    /// Delivers records from the accumulator read address on, as many of `length`
    /// bytes as the accumulator holds: the records of the last acquisition that
    /// ended, and none from a start until that acquisition ends. False: refused.
    bool Read(std::uint8_t* buffer, std::uint32_t length, std::uint32_t& got)
    {
        return core_.Read(buffer, length, got);
    }

    // ---- world side: what the instrument presents -----------------------------
    /// The sensor fitted and the temperature it sees; the card's raw reading is the
    /// one the facade converts back to the nearest representable temperature.
    void SetSensor(TemperatureSensor sensor) { core_.SetSensor(sensor); }
    /// The temperature the sensor sees, in degrees Celsius.
    void SetTemperature(double celsius) { core_.SetTemperature(celsius); }
    /// The exact 32-bit word the temperature request answers (upper bits included).
    void SetRawTemperature(std::uint32_t word) { core_.SetRawTemperature(word); }
    /// The digital chip's parity bits arrive inverted (a disturbed line).
    void CorruptParity(bool corrupt) { core_.CorruptParity(corrupt); }
    /// The word the converter delivers now.
    std::uint32_t RawTemperature() const
    {
        return core_.RawTemperature();
    }  // what the converter delivers now

    /// The optical switch's status byte as the instrument sets it.
    void SetSwitchStatus(std::uint8_t status)
    {
        core_.SetSwitchStatus(status);
    }                                                     // optical switch status byte
    void SetKey(std::uint8_t key) { core_.SetKey(key); }  ///< key line as the instrument sets it
    void SetPwrMon(std::uint8_t value)
    {
        core_.SetPwrMon(value);
    }  ///< power monitor as the instrument sets it

    /// An acquisition ends at the Nth state poll after its start (0: at once),
    /// unless a duration is set. Ends a hold.
    void CompleteAfterPolls(unsigned polls) { core_.CompleteAfterPolls(polls); }
    /// Acquisitions started from now on end `us` microseconds after their start,
    /// whatever the state polls; 0: at a state poll again. A held acquisition stays
    /// held whatever the duration.
    void SetDurationUs(std::uint64_t us) { core_.SetDurationUs(us); }
    /// The duration set (0: acquisitions end by state polls).
    std::uint64_t DurationUs() const { return core_.DurationUs(); }
    /// Acquisitions run until FireAcquisition, whatever the polls and the duration.
    void HoldAcquisitions() { core_.HoldAcquisitions(); }
    /// Ends the held acquisition that runs now.
    void FireAcquisition() { core_.FireAcquisition(); }
    /// When the last acquisition that delivered its data ended, in microseconds of
    /// the card's clock (0: none yet): for one with a duration, its start plus the
    /// duration, however much later a request came to see it.
    std::uint64_t EndedAt() const { return core_.EndedAtUs(); }
    /// The clock the card keeps time by, in place of the steady clock (a test's own);
    /// it must outlive the card.
    void SetClock(adccard::CardClock& clock) { core_.SetClock(&clock); }

    // ---- world side: faults ------------------------------------------------
    /// Request number n from now is refused (1: the next one); control requests and
    /// reads count alike.
    void RefuseRequest(unsigned n) { core_.RefuseRequest(n); }
    /// Every request of this control code is refused (up to
    /// WdmCardCore::kRefusedCodes codes; more are ignored).
    void RefuseCode(std::uint32_t code) { core_.RefuseCode(code); }
    /// Answer only `bytes` bytes to requests of `code` (fewer than its contract),
    /// or, when `overstate` is set, answer normally but claim `bytes` more.
    void AnswerBytes(std::uint32_t code, std::uint32_t bytes) { core_.AnswerBytes(code, bytes); }
    /// Claim `extra` bytes more than answered, on every answer that has bytes.
    void OverstateAnswers(std::uint32_t extra) { core_.OverstateAnswers(extra); }
    /// Every data read is refused (or no longer).
    void RefuseReads(bool refuse) { core_.RefuseReads(refuse); }

    // ---- world side: what the card was told ----------------------------------
    /// Whether an acquisition runs.
    bool Running() const { return core_.Running(); }
    unsigned Acquisitions() const { return core_.Acquisitions(); }  ///< completed ones
    int TriggerSetting() const { return core_.TriggerSetting(); }   ///< -1 none, 1 set, 0 clear
    /// The sample length last set.
    std::uint32_t SampleLength() const { return core_.SampleLength(); }
    /// The accumulations last set.
    std::uint32_t AccCount() const { return core_.AccCount(); }
    /// The synchronisation divider last set.
    std::uint32_t SyncDivider() const { return core_.SyncDivider(); }
    /// The accumulator read address last set.
    std::uint32_t AccAddr() const { return core_.AccAddr(); }
    /// The temperature converter's refresh time last set.
    std::uint8_t RefreshTime() const { return core_.RefreshTime(); }
    /// Whether the temperature reference is on.
    bool TemperatureOn() const { return core_.TemperatureOn(); }
    /// The optical switch setting last written.
    std::uint8_t SwitchSetting() const { return core_.SwitchSetting(); }
    /// The key line.
    std::uint8_t Key() const { return core_.Key(); }
    /// The power-monitor line.
    std::uint8_t PwrMon() const { return core_.PwrMon(); }
    /// The LEDs last written.
    std::uint16_t Leds() const { return core_.Leds(); }
    std::uint32_t Relays() const { return core_.Relays(); }  ///< all 32 bits as written

    /// The requests kept, oldest first. The vector stays valid, and its elements
    /// in place, until the card sees another request or the log is cleared.
    const std::vector<CardRequest>& Log() const;
    /// Empties the log.
    void ClearLog() { core_.ClearLog(); }
    /// Logging is on from the start; a long-running user (a benchmark) turns it off.
    void KeepLog(bool keep) { core_.KeepLog(keep); }
    /// "sample length 128", "start", "read data 1024 bytes", ... with " (refused)";
    /// buffers of other lengths than the contract's are named, as in
    /// "write LEDs 0x0012 (3 bytes in)" or "poll state (room for 4 bytes)".
    static std::string Describe(const CardRequest& request);

    // ---- the data -------------------------------------------------------------
    /// The seed of the card's data.
    std::uint32_t Seed() const { return core_.Seed(); }
    /// One converter reading (0..4095) for word 1 or 2 of point `point` in accumulation `k`.
    static std::uint32_t Sample(std::uint32_t seed, int word, std::uint32_t point, std::uint32_t k)
    {
        return adccard::WdmCardCore::Sample(seed, word, point, k);
    }
    /// Both words of a point after `accumulations` accumulations.
    static void Point(std::uint32_t seed, std::uint32_t point, std::uint32_t accumulations,
                      std::uint32_t& word1, std::uint32_t& word2)
    {
        adccard::WdmCardCore::Point(seed, point, accumulations, word1, word2);
    }

    /// The most sample points the card's accumulator holds.
    static constexpr std::uint32_t kMemoryPoints = adccard::WdmCardCore::kMemoryPoints;

    /// What a fresh card presents, wherever it is simulated (in-process, behind
    /// adc-card-driverd, in adcctl): a PT100 at this temperature, the switch status
    /// below, and acquisitions that end at this state poll.
    static constexpr double kDefaultCelsius = adccard::kDefaultCelsius;
    /// The optical switch's status byte of a fresh card.
    static constexpr std::uint8_t kDefaultSwitchStatus = adccard::kDefaultSwitchStatus;
    /// The state poll at which a fresh card's acquisitions end.
    static constexpr unsigned kDefaultCompleteAfterPolls = adccard::kDefaultCompleteAfterPolls;

    /// The card itself, for a host that serves it further (a driver's world side).
    adccard::WdmCardCore& Core() { return core_; }
    /// The core the model wraps.
    const adccard::WdmCardCore& Core() const { return core_; }

private:
    adccard::WdmCardCore core_;
    // The log as C++ values, brought up to date when it is asked for.
    mutable std::vector<CardRequest> log_;
    mutable std::uint64_t logCopied_ = 0;
    mutable std::uint32_t logClears_ = 0;
};
