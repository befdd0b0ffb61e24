#pragma once
/// \file
/// The WDM card as its driver presents it, in the one form every host of the model
/// carries: the in-process simulated driver, the driver served through FUSE, and
/// the kernel-mode driver. It compiles freestanding (no C++ standard library, no
/// exceptions), and allocates nothing: the accumulator and the log are fixed parts
/// of the object, so a kernel can hold it in its device's memory. Nothing in it is
/// locked; a host that takes requests on several threads serialises them.
///
/// The driver side answers control requests (code, input bytes, output capacity)
/// and data reads exactly as the driver contract gives them; the world side sets
/// what the instrument presents, reads back what the card was told, and makes the
/// driver fail. WdmCardModel is the same card for C++ programs.
///
/// Data: after an acquisition of L points and A accumulations (A = the count sent
/// + 1, as the card runs), record i holds
///   word 1 = sum over k < A of Sample(seed, 1, i, k)
///   word 2 = sum over k < A of Sample(seed, 2, i, k)
/// where each Sample is a 12-bit converter reading: word 1 a seeded wave with
/// noise plus a dither of k mod 4, word 2 a train of seeded pulses plus a dither
/// of (k / 2) mod 2. Both sums are computed in closed form, and never pass 32 bits.

#include <stddef.h>
#include <stdint.h>

#include "AcquisitionTimer.h"
#include "AdcSimApi.h"
#include "CardClock.h"
#include "TextSink.h"

/// The temperature sensor fitted to the simulated card, by ReadTem's kind codes.
enum class TemperatureSensor { Pt100 = 201, AnalogChip = 202, Tsic506 = 203 };

namespace adccard {

/// One request as the card saw it.
struct LoggedRequest {
    uint32_t code;         ///< control code (0 for a read)
    uint32_t inLength;     ///< input bytes
    uint32_t outCapacity;  ///< output capacity, or the bytes a read asked for
    uint8_t in[16];        ///< the first 16 input bytes: all of any request the contract knows
    bool read;             ///< a data read rather than a control request
    bool refused;          ///< the driver rejected it
};

/// What a fresh card presents, in every host of the model.
inline constexpr double kDefaultCelsius = 25.0;
/// The optical switch's status byte.
inline constexpr uint8_t kDefaultSwitchStatus = 0x20;
/// The state poll an acquisition ends at.
inline constexpr unsigned kDefaultCompleteAfterPolls = 3;

// What the card holds besides its memory and its log: all of it goes back to
// these values when the card is reset.
struct WdmCardState {
    static constexpr unsigned kRefusedCodes = 32;

    uint32_t seed_ = 1;
    TemperatureSensor sensor_ = TemperatureSensor::Pt100;
    double celsius_ = kDefaultCelsius;
    bool useRawWord_ = false;
    uint32_t rawWord_ = 0;
    bool corruptParity_ = false;
    uint32_t latched_ = 0;

    uint8_t switchStatus_ = kDefaultSwitchStatus;
    uint8_t switchSetting_ = 0;
    uint8_t key_ = 0;
    uint8_t pwrMon_ = 0;
    uint16_t leds_ = 0;
    uint32_t relays_ = 0;

    int trigger_ = -1;
    uint32_t sampleLength_ = 0;
    uint32_t accCount_ = 0;
    uint32_t syncDivider_ = 0;
    uint32_t accAddr_ = 0;
    uint8_t refreshTime_ = 0;
    bool temperatureOn_ = false;

    bool running_ = false;
    bool held_ = false;
    unsigned completeAfterPolls_ = kDefaultCompleteAfterPolls;
    unsigned pollsLeft_ = 0;
    unsigned acquisitions_ = 0;
    uint32_t storedPoints_ = 0;  // records of the last completed acquisition

    uint64_t requests_ = 0;
    uint64_t refuseAt_ = 0;
    uint32_t refusedCodes_[kRefusedCodes] = {};
    unsigned refusedCount_ = 0;
    bool refuseReads_ = false;
    uint32_t shortCode_ = 0;
    uint32_t shortBytes_ = 0;
    bool shortAnswer_ = false;
    uint32_t overstate_ = 0;

    bool keepLog_ = true;
    uint64_t logTotal_ = 0;
};

/// The simulated WDM card's behaviour, shared by every host of it (in-process, FUSE, the Windows driver): the
/// driver side, the world side and the log.
class ADC_SIM_API WdmCardCore : private WdmCardState {
public:
    /// A card whose data come from `seed`.
    explicit WdmCardCore(uint32_t seed = 1);

    /// Back to the card as constructed with its seed: nothing presented, faults
    /// and settings gone, no acquisition, the log empty.
    void Reset();

    // ---- driver side -------------------------------------------------------
    /// `returned` receives the bytes answered into `out` (at most `outCapacity`,
    /// unless the world side makes the driver overstate it). False: refused, or
    /// outside the contract (an unknown code, or buffers shorter than the code's).
    bool Control(uint32_t code, const uint8_t* in, uint32_t inLength, uint8_t* out, uint32_t outCapacity,
                 uint32_t& returned);
    /// Delivers records from the accumulator read address on, as many of `length`
    /// bytes as the accumulator holds: the records of the last acquisition that
    /// ended, and none from a start until that acquisition ends. False: refused.
    bool Read(uint8_t* buffer, uint32_t length, uint32_t& got);

    // ---- world side: what the instrument presents ---------------------------
    /// The temperature sensor fitted.
    void SetSensor(TemperatureSensor sensor) { sensor_ = sensor; }
    /// The card's raw reading is the one the facade converts back to the nearest
    /// temperature it can present.
    void SetTemperature(double celsius);
    /// The exact 32-bit word the temperature request answers (upper bits included).
    void SetRawTemperature(uint32_t word);
    /// The digital chip's parity bits arrive inverted (a disturbed line).
    void CorruptParity(bool corrupt) { corruptParity_ = corrupt; }
    uint32_t RawTemperature() const;  ///< what the converter delivers now
    /// The sensor fitted.
    TemperatureSensor Sensor() const { return sensor_; }
    /// The temperature last set, in degrees Celsius (see RawTemperatureSet).
    double Temperature() const { return celsius_; }
    /// Whether the converter answers a word set by SetRawTemperature rather than
    /// the temperature set.
    bool RawTemperatureSet() const { return useRawWord_; }

    /// The lowest and the highest temperature any of the sensors can present, as
    /// the facade converts their readings.
    static double LowestTemperature();
    /// See LowestTemperature.
    static double HighestTemperature();

    /// The optical switch's status byte as the instrument sets it.
    void SetSwitchStatus(uint8_t status) { switchStatus_ = status; }
    /// The key line as the instrument sets it.
    void SetKey(uint8_t key) { key_ = key; }
    /// The power monitor as the instrument sets it.
    void SetPwrMon(uint8_t value) { pwrMon_ = value; }

    /// The clock the host keeps the card's time by (see CardClock.h); it must
    /// outlive the card, and a reset keeps it. Without one, acquisitions cannot end
    /// by time and EndedAtUs() stays 0.
    void SetClock(CardClock* clock) { time_.SetClock(clock); }
    /// Whether the host gave the card a clock.
    bool HasClock() const { return time_.HasClock(); }

    /// An acquisition ends at the Nth state poll after its start (0: at once),
    /// unless a duration is set. Ends a hold.
    void CompleteAfterPolls(unsigned polls);
    /// Acquisitions started from now on end `us` microseconds after their start,
    /// as a real card ends, whatever the state polls; 0: at a state poll again.
    /// A held acquisition stays held whatever the duration. False, and nothing
    /// changes, when the card has no clock.
    bool SetDurationUs(uint64_t us);
    /// The duration set (0: acquisitions end by state polls).
    uint64_t DurationUs() const { return time_.DurationUs(); }
    /// Acquisitions run until FireAcquisition, whatever the polls and the duration;
    /// the one running now too.
    void HoldAcquisitions();
    /// Ends the held acquisition that runs now.
    void FireAcquisition();
    /// When the last acquisition that delivered its data ended, on the card's clock
    /// (0: none yet, or no clock): for a timed one its start plus its duration,
    /// however much later a request came to see it; else the moment of the poll,
    /// start or FireAcquisition that ended it.
    uint64_t EndedAtUs() const;

    // ---- world side: faults ------------------------------------------------
    /// Request number n from now is refused (1: the next one, 0: none); control
    /// requests and reads count alike.
    void RefuseRequest(unsigned n) { refuseAt_ = n ? requests_ + n : 0; }
    /// Every request of this control code is refused. False when kRefusedCodes
    /// other codes are refused already.
    bool RefuseCode(uint32_t code);
    /// Whether requests of `code` are refused.
    bool RefusesCode(uint32_t code) const;
    /// How many codes are refused.
    unsigned RefusedCodes() const { return refusedCount_; }
    /// Answer only `bytes` bytes to requests of `code` (fewer than its contract).
    void AnswerBytes(uint32_t code, uint32_t bytes);
    /// Claim `extra` bytes more than answered, on every answer that has bytes.
    void OverstateAnswers(uint32_t extra) { overstate_ = extra; }
    /// Every data read is refused (or no longer).
    void RefuseReads(bool refuse) { refuseReads_ = refuse; }

    // ---- world side: what the card was told ----------------------------------
    /// Whether an acquisition runs.
    bool Running() const { return running_ && !Due(); }
    /// The completed acquisitions.
    unsigned Acquisitions() const { return acquisitions_ + (running_ && Due() ? 1 : 0); }
    int TriggerSetting() const { return trigger_; }  ///< -1 none, 1 set, 0 clear
    /// The sample length last set.
    uint32_t SampleLength() const { return sampleLength_; }
    /// The accumulations last set.
    uint32_t AccCount() const { return accCount_; }
    /// The synchronisation divider last set.
    uint32_t SyncDivider() const { return syncDivider_; }
    /// The accumulator read address last set.
    uint32_t AccAddr() const { return accAddr_; }
    /// The temperature converter's refresh time last set.
    uint8_t RefreshTime() const { return refreshTime_; }
    /// Whether the temperature reference is on.
    bool TemperatureOn() const { return temperatureOn_; }
    /// The optical switch setting last written.
    uint8_t SwitchSetting() const { return switchSetting_; }
    /// The key line.
    uint8_t Key() const { return key_; }
    /// The power-monitor line.
    uint8_t PwrMon() const { return pwrMon_; }
    /// The LEDs last written.
    uint16_t Leds() const { return leds_; }
    uint32_t Relays() const { return relays_; }  ///< all 32 bits as written

    // ---- the log -------------------------------------------------------------
    /// The last kLogCapacity requests since the log was cleared, oldest first;
    /// LogTotal() counts every one since, kept or not.
    uint32_t LogLength() const;
    /// Every request since the log was cleared, kept or not.
    uint64_t LogTotal() const { return logTotal_; }
    /// Entry `i` of the log, 0 the oldest kept.
    const LoggedRequest& LogEntry(uint32_t i) const;
    /// Counts the clears, so that a reader keeping a copy knows when to start over.
    uint32_t LogClears() const { return logClears_; }
    /// Empties the log.
    void ClearLog();
    /// Logging is on from the start; a long-running user (a benchmark) turns it off.
    void KeepLog(bool keep) { keepLog_ = keep; }
    /// "sample length 128", "start", "read data 1024 bytes", ... with " (refused)";
    /// buffers of other lengths than the contract's are named, as in
    /// "write LEDs 0x0012 (3 bytes in)" or "poll state (room for 4 bytes)".
    static void Describe(const LoggedRequest& request, TextSink& out);

    // ---- the data -------------------------------------------------------------
    /// The seed of the card's data.
    uint32_t Seed() const { return seed_; }
    /// One converter reading (0..4095) for word 1 or 2 of point `point` in accumulation `k`.
    static uint32_t Sample(uint32_t seed, int word, uint32_t point, uint32_t k);
    /// Both words of a point after `accumulations` accumulations.
    static void Point(uint32_t seed, uint32_t point, uint32_t accumulations, uint32_t& word1,
                      uint32_t& word2);

    /// The most sample points the card's accumulator holds.
    static constexpr uint32_t kMemoryPoints = 16300;
    /// The requests the log keeps.
    static constexpr uint32_t kLogCapacity = 4096;
    /// The most control codes refused at once.
    using WdmCardState::kRefusedCodes;

private:
    bool Answer(uint32_t code, const uint8_t* in, uint32_t inLength, uint8_t* out, uint32_t outCapacity,
                uint32_t& returned);
    void Complete();
    // A timed acquisition whose time is up ends before anything else happens to
    // the card, so that what the driver answers is what the card holds by now.
    bool Due() const;
    void CatchUp();
    bool NextRefused(uint32_t code, bool read);
    void Note(bool read, uint32_t code, const uint8_t* in, uint32_t inLength, uint32_t outCapacity,
              bool refused);

    // Kept apart from the state a reset replaces: its clock is the host's.
    AcquisitionTimer time_;
    uint32_t logClears_ = 0;
    LoggedRequest log_[kLogCapacity];

    // The accumulator, as 8-byte records.
    uint8_t memory_[kMemoryPoints * 8];
};

}  // namespace adccard
