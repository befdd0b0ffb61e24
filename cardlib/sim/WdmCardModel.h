#pragma once
// A behaviour model of the WDM card as its driver presents it: the driver side
// answers control requests (code, input bytes, output capacity) and data reads
// exactly as the driver contract gives them; the world side sets what the
// instrument presents (temperature, switch status, key, when an acquisition ends),
// reads back what the card was told, and makes the driver fail. The model knows
// nothing of how it is reached: an in-process DeviceAccess (SimWdmDriver) and a
// driver process serving a device file can both stand in front of it.
//
// Data: after an acquisition of L points and A accumulations (A = the count sent
// + 1, as the card runs), record i holds
//   word 1 = sum over k < A of Sample(seed, 1, i, k)
//   word 2 = sum over k < A of Sample(seed, 2, i, k)
// where each Sample is a 12-bit converter reading: word 1 a seeded wave with
// noise plus a dither of k mod 4, word 2 a train of seeded pulses plus a dither
// of (k / 2) mod 2. Both sums are computed in closed form, and never pass 32 bits.

#include <cstdint>
#include <string>
#include <vector>

#include "AdcSimApi.h"

enum class TemperatureSensor { Pt100 = 201, AnalogChip = 202, Tsic506 = 203 };

struct CardRequest {
    bool read;                     // a data read rather than a control request
    std::uint32_t code;            // control code (0 for a read)
    std::vector<std::uint8_t> in;  // input bytes
    std::uint32_t outCapacity;     // output capacity, or the bytes a read asked for
    bool refused;                  // the driver rejected it
};

class ADC_SIM_API WdmCardModel {
public:
    explicit WdmCardModel(std::uint32_t seed = 1);

    // ---- driver side -------------------------------------------------------
    // `returned` receives the bytes answered into `out` (at most `outCapacity`,
    // unless the world side makes the driver overstate it). False: refused.
    bool Control(std::uint32_t code, const std::uint8_t* in, std::uint32_t inLength, std::uint8_t* out,
                 std::uint32_t outCapacity, std::uint32_t& returned);
    // Delivers records from the accumulator read address on, as many of `length`
    // bytes as the accumulator holds. False: refused.
    bool Read(std::uint8_t* buffer, std::uint32_t length, std::uint32_t& got);

    // ---- world side: what the instrument presents -----------------------------
    // The sensor fitted and the temperature it sees; the card's raw reading is the
    // one the facade converts back to the nearest representable temperature.
    void SetSensor(TemperatureSensor sensor);
    void SetTemperature(double celsius);
    // The exact 32-bit word the temperature request answers (upper bits included).
    void SetRawTemperature(std::uint32_t word);
    // The digital chip's parity bits arrive inverted (a disturbed line).
    void CorruptParity(bool corrupt);
    std::uint32_t RawTemperature() const;  // what the converter delivers now

    void SetSwitchStatus(std::uint8_t status);  // optical switch status byte
    void SetKey(std::uint8_t key);              // key line as the instrument sets it
    void SetPwrMon(std::uint8_t value);         // power monitor as the instrument sets it

    // An acquisition ends at the Nth state poll after its start (0: at once).
    void CompleteAfterPolls(unsigned polls);
    // Acquisitions run until FireAcquisition.
    void HoldAcquisitions();
    void FireAcquisition();

    // ---- world side: faults ------------------------------------------------
    // Request number n from now is refused (1: the next one); control requests and
    // reads count alike.
    void RefuseRequest(unsigned n);
    // Every request of this control code is refused.
    void RefuseCode(std::uint32_t code);
    // Answer only `bytes` bytes to requests of `code` (fewer than its contract),
    // or, when `overstate` is set, answer normally but claim `bytes` more.
    void AnswerBytes(std::uint32_t code, std::uint32_t bytes);
    void OverstateAnswers(std::uint32_t extra);
    void RefuseReads(bool refuse);

    // ---- world side: what the card was told ----------------------------------
    bool Running() const { return running_; }
    unsigned Acquisitions() const { return acquisitions_; }  // completed ones
    int TriggerSetting() const { return trigger_; }          // -1 none, 1 set, 0 clear
    std::uint32_t SampleLength() const { return sampleLength_; }
    std::uint32_t AccCount() const { return accCount_; }
    std::uint32_t SyncDivider() const { return syncDivider_; }
    std::uint32_t AccAddr() const { return accAddr_; }
    std::uint8_t RefreshTime() const { return refreshTime_; }
    bool TemperatureOn() const { return temperatureOn_; }
    std::uint8_t SwitchSetting() const { return switchSetting_; }
    std::uint8_t Key() const { return key_; }
    std::uint8_t PwrMon() const { return pwrMon_; }
    std::uint16_t Leds() const { return leds_; }
    std::uint32_t Relays() const { return relays_; }  // all 32 bits as written

    const std::vector<CardRequest>& Log() const { return log_; }
    void ClearLog() { log_.clear(); }
    // Logging is on from the start; a long-running user (a benchmark) turns it off.
    void KeepLog(bool keep) { keepLog_ = keep; }
    // "sample length 128", "start", "read data 1024 bytes", ... with " (refused)";
    // buffers of other lengths than the contract's are named, as in
    // "write LEDs 0x0012 (3 bytes in)" or "poll state (room for 4 bytes)".
    static std::string Describe(const CardRequest& request);

    // ---- the data -------------------------------------------------------------
    std::uint32_t Seed() const { return seed_; }
    // One converter reading (0..4095) for word 1 or 2 of point `point` in accumulation `k`.
    static std::uint32_t Sample(std::uint32_t seed, int word, std::uint32_t point, std::uint32_t k);
    // Both words of a point after `accumulations` accumulations.
    static void Point(std::uint32_t seed, std::uint32_t point, std::uint32_t accumulations,
                      std::uint32_t& word1, std::uint32_t& word2);

    // The most sample points the card's accumulator holds.
    static constexpr std::uint32_t kMemoryPoints = 65536;

    // What a fresh card presents, wherever it is simulated (in-process, behind
    // adc-card-driverd, in adcctl): a PT100 at this temperature, the switch status
    // below, and acquisitions that end at this state poll.
    static constexpr double kDefaultCelsius = 25.0;
    static constexpr std::uint8_t kDefaultSwitchStatus = 0x20;
    static constexpr unsigned kDefaultCompleteAfterPolls = 3;

private:
    bool Answer(std::uint32_t code, const std::uint8_t* in, std::uint32_t inLength, std::uint8_t* out,
                std::uint32_t outCapacity, std::uint32_t& returned);
    void Complete();
    bool NextRefused(std::uint32_t code, bool read);

    std::uint32_t seed_;
    TemperatureSensor sensor_ = TemperatureSensor::Pt100;
    double celsius_ = kDefaultCelsius;
    bool useRawWord_ = false;
    std::uint32_t rawWord_ = 0;
    bool corruptParity_ = false;
    std::uint32_t latched_ = 0;

    std::uint8_t switchStatus_ = kDefaultSwitchStatus;
    std::uint8_t switchSetting_ = 0;
    std::uint8_t key_ = 0;
    std::uint8_t pwrMon_ = 0;
    std::uint16_t leds_ = 0;
    std::uint32_t relays_ = 0;

    int trigger_ = -1;
    std::uint32_t sampleLength_ = 0;
    std::uint32_t accCount_ = 0;
    std::uint32_t syncDivider_ = 0;
    std::uint32_t accAddr_ = 0;
    std::uint8_t refreshTime_ = 0;
    bool temperatureOn_ = false;

    bool running_ = false;
    bool held_ = false;
    unsigned completeAfterPolls_ = kDefaultCompleteAfterPolls;
    unsigned pollsLeft_ = 0;
    unsigned acquisitions_ = 0;
    std::vector<std::uint8_t> memory_;  // the accumulator, as 8-byte records

    unsigned long long requests_ = 0;
    unsigned long long refuseAt_ = 0;
    std::vector<std::uint32_t> refusedCodes_;
    bool refuseReads_ = false;
    std::uint32_t shortCode_ = 0;
    std::uint32_t shortBytes_ = 0;
    bool shortAnswer_ = false;
    std::uint32_t overstate_ = 0;
    bool keepLog_ = true;
    std::vector<CardRequest> log_;
};
