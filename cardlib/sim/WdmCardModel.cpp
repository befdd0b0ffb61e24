#include "WdmCardModel.h"

#include "SeededMix.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "AdcControlCodes.h"

using namespace AdcControl;

namespace {

struct Contract {
    std::uint32_t code;
    std::uint32_t inBytes;
    std::uint32_t outBytes;
    const char* name;
    bool hexValue;
};

constexpr Contract kContracts[] = {
    {SamStart, 0, 0, "start", false},
    {SamStop, 0, 0, "stop", false},
    {TrigSelSet, 0, 0, "trigger set", false},
    {TrigSelClear, 0, 0, "trigger clear", false},
    {SetSamLength, 4, 0, "sample length", false},
    {SetAccCount, 4, 0, "accumulation count", false},
    {SetSynDivider, 4, 0, "sync divider", false},
    {RefTemOn, 0, 0, "temperature on", false},
    {RefTemOff, 0, 0, "temperature off", false},
    {ReadAccState, 0, AccStateBytes, "poll state", false},
    {SetAccAddr, 4, 0, "accumulator address", false},
    {RefAdcRefreshTime, 1, 0, "refresh time", false},
    {RefAdcLoad, 1, 0, "latch temperature", false},
    {RefTemRead, 0, 4, "read temperature", false},
    {ReadLSwitch, 0, 1, "read switch", false},
    {WriteLSwitch, 1, 0, "write switch", true},
    {ReadPwrMon, 0, 1, "read power monitor", false},
    {WriteLED, 2, 0, "write LEDs", true},
    {WriteRelay, 4, 0, "write relays", true},
    {ReadKey, 0, 1, "read key", false},
    {ReadLED, 0, 2, "read LEDs", false},
    {ReadRelay, 0, RelayReadBytes, "read relays", false},
    {WriteKey, 1, 0, "write key", true},
    {WritePwrMon, 1, 0, "write power monitor", true},
};

const Contract* Find(std::uint32_t code)
{
    for (const Contract& c : kContracts)
        if (c.code == code) return &c;
    return nullptr;
}

std::uint32_t Le(const std::uint8_t* in, std::uint32_t bytes)
{
    std::uint32_t v = 0;
    for (std::uint32_t i = 0; i < bytes; ++i) v |= std::uint32_t{in[i]} << (8 * i);
    return v;
}

void PutLe(std::uint8_t* out, std::uint64_t v, std::uint32_t bytes)
{
    for (std::uint32_t i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t Parity(std::uint32_t bits) { return std::popcount(bits) & 1u; }

std::uint32_t Quantise(double v, std::uint32_t max)
{
    const double r = std::nearbyint(v);
    if (!(r > 0)) return 0;
    return r >= max ? max : static_cast<std::uint32_t>(r);
}

// The converters' scale factors, as the facade converts with them.
const double kAnalogScale = std::bit_cast<float>(std::uint32_t{0x38000100});
const double kTsicScale = std::bit_cast<float>(std::uint32_t{0x3D0C1182});

}  // namespace

WdmCardModel::WdmCardModel(std::uint32_t seed) : seed_(seed) {}

namespace {

long Wave(std::uint32_t seed, std::uint32_t point)
{
    const double phase = (adccard::SeededMix(seed) % 1000) / 1000.0 * 6.283185307179586;
    const double wave =
        2048.0 + 1400.0 * std::sin(point * 0.0122718463 + phase) + 250.0 * std::sin(point * 0.1697652726);
    const int noise = static_cast<int>(adccard::SeededMix(seed * 0x9E3779B9U + point) % 97) - 48;
    return std::clamp(std::lround(wave) + noise, 0L, 4092L);
}

long Pulses(std::uint32_t seed, std::uint32_t point)
{
    // One pulse every 1500 points, its height seeded.
    const std::uint32_t period = 1500, n = point / period;
    const double x = double(point % period) - 750.0;
    const double height = 1500.0 + double(adccard::SeededMix(seed ^ (n * 0x85EBCA6BU)) % 1500);
    const double pulse = 400.0 + height * std::exp(-x * x / (2 * 120.0 * 120.0));
    return std::clamp(std::lround(pulse), 0L, 4094L);
}

}  // namespace

std::uint32_t WdmCardModel::Sample(std::uint32_t seed, int word, std::uint32_t point, std::uint32_t k)
{
    if (word == 1) return static_cast<std::uint32_t>(Wave(seed, point)) + (k & 3u);
    return static_cast<std::uint32_t>(Pulses(seed, point)) + ((k >> 1) & 1u);
}

void WdmCardModel::Point(std::uint32_t seed, std::uint32_t point, std::uint32_t accumulations,
                         std::uint32_t& word1, std::uint32_t& word2)
{
    // With A = 4q + r accumulations: sum of k mod 4 is 6q + r(r-1)/2, and sum of
    // (k / 2) mod 2 is 2q + max(r - 2, 0).
    const std::uint64_t a = accumulations;
    const std::uint64_t q = a / 4, r = a % 4;
    const std::uint64_t dither1 = 6 * q + (r ? r * (r - 1) / 2 : 0);
    const std::uint64_t dither2 = 2 * q + (r > 2 ? r - 2 : 0);
    word1 = static_cast<std::uint32_t>(a * std::uint64_t(Wave(seed, point)) + dither1);
    word2 = static_cast<std::uint32_t>(a * std::uint64_t(Pulses(seed, point)) + dither2);
}

void WdmCardModel::SetSensor(TemperatureSensor sensor) { sensor_ = sensor; }
void WdmCardModel::SetTemperature(double celsius)
{
    celsius_ = celsius;
    useRawWord_ = false;
}
void WdmCardModel::SetRawTemperature(std::uint32_t word)
{
    rawWord_ = word;
    useRawWord_ = true;
}
void WdmCardModel::CorruptParity(bool corrupt) { corruptParity_ = corrupt; }

std::uint32_t WdmCardModel::RawTemperature() const
{
    if (useRawWord_) return rawWord_;
    switch (sensor_) {
    case TemperatureSensor::Pt100:
        return Quantise((celsius_ + 16.757975) / (0.009765625 * 13.4677), 2047) << 5;
    case TemperatureSensor::AnalogChip:
        return Quantise((celsius_ + 50.0) / (kAnalogScale * 10.0 * 200.0), 0x7FFF);
    case TemperatureSensor::Tsic506: {
        const std::uint32_t v = Quantise((celsius_ + 10.0) / kTsicScale, 0x3FFF);
        std::uint32_t word = v | Parity(v & 0xFF) << 14 | Parity((v >> 8) & 0x3F) << 15;
        if (corruptParity_) word ^= 1u << 14;
        return word;
    }
    }
    return 0;
}

void WdmCardModel::SetSwitchStatus(std::uint8_t status) { switchStatus_ = status; }
void WdmCardModel::SetKey(std::uint8_t key) { key_ = key; }
void WdmCardModel::SetPwrMon(std::uint8_t value) { pwrMon_ = value; }

void WdmCardModel::CompleteAfterPolls(unsigned polls)
{
    completeAfterPolls_ = polls;
    held_ = false;
}
void WdmCardModel::HoldAcquisitions() { held_ = true; }
void WdmCardModel::FireAcquisition()
{
    if (running_) Complete();
}

void WdmCardModel::RefuseRequest(unsigned n) { refuseAt_ = n ? requests_ + n : 0; }
void WdmCardModel::RefuseCode(std::uint32_t code) { refusedCodes_.push_back(code); }
void WdmCardModel::AnswerBytes(std::uint32_t code, std::uint32_t bytes)
{
    shortAnswer_ = true;
    shortCode_ = code;
    shortBytes_ = bytes;
}
void WdmCardModel::OverstateAnswers(std::uint32_t extra) { overstate_ = extra; }
void WdmCardModel::RefuseReads(bool refuse) { refuseReads_ = refuse; }

bool WdmCardModel::NextRefused(std::uint32_t code, bool read)
{
    ++requests_;
    if (refuseAt_ && requests_ == refuseAt_) return true;
    if (read) return refuseReads_;
    return std::find(refusedCodes_.begin(), refusedCodes_.end(), code) != refusedCodes_.end();
}

void WdmCardModel::Complete()
{
    running_ = false;
    ++acquisitions_;
    const std::uint32_t points = std::min(sampleLength_, kMemoryPoints);
    const std::uint64_t accumulations = std::uint64_t{accCount_} + 1;
    memory_.resize(std::size_t{points} * RecordBytes);
    for (std::uint32_t i = 0; i < points; ++i) {
        std::uint32_t w1, w2;
        Point(seed_, i, static_cast<std::uint32_t>(std::min<std::uint64_t>(accumulations, 0xFFFFFFFFu)), w1,
              w2);
        PutLe(&memory_[std::size_t{i} * RecordBytes], w1, 4);
        PutLe(&memory_[std::size_t{i} * RecordBytes + 4], w2, 4);
    }
}

bool WdmCardModel::Control(std::uint32_t code, const std::uint8_t* in, std::uint32_t inLength,
                           std::uint8_t* out, std::uint32_t outCapacity, std::uint32_t& returned)
{
    returned = 0;
    const bool refused = NextRefused(code, false);
    if (keepLog_)
        log_.push_back(
            {false, code, std::vector<std::uint8_t>(in, in + (in ? inLength : 0)), outCapacity, refused});
    if (refused) return false;
    return Answer(code, in, inLength, out, outCapacity, returned);
}

bool WdmCardModel::Answer(std::uint32_t code, const std::uint8_t* in, std::uint32_t inLength,
                          std::uint8_t* out, std::uint32_t outCapacity, std::uint32_t& returned)
{
    const Contract* c = Find(code);
    // As a driver does: unknown codes and buffers smaller than the code's own are invalid.
    if (!c || inLength < c->inBytes || (c->inBytes && !in) || outCapacity < c->outBytes ||
        (c->outBytes && !out))
        return false;
    const std::uint32_t value = c->inBytes ? Le(in, c->inBytes) : 0;
    std::uint8_t answer[MaxControlBytes] = {};

    switch (code) {
    case SamStart:
        running_ = true;
        pollsLeft_ = completeAfterPolls_;
        if (pollsLeft_ == 0 && !held_) Complete();
        break;
    case SamStop:
        running_ = false;
        break;
    case TrigSelSet:
        trigger_ = 1;
        break;
    case TrigSelClear:
        trigger_ = 0;
        break;
    case SetSamLength:
        if (value > kMemoryPoints) return false;
        sampleLength_ = value;
        break;
    case SetAccCount:
        accCount_ = value;
        break;
    case SetSynDivider:
        syncDivider_ = value;
        break;
    case RefTemOn:
        temperatureOn_ = true;
        break;
    case RefTemOff:
        temperatureOn_ = false;
        break;
    case ReadAccState:
        if (running_ && !held_ && pollsLeft_ > 0 && --pollsLeft_ == 0) Complete();
        answer[0] = running_ ? 0x01 : 0x00;
        break;
    case SetAccAddr:
        accAddr_ = value;
        break;
    case RefAdcRefreshTime:
        refreshTime_ = static_cast<std::uint8_t>(value);
        break;
    // With the measurement off the converter has nothing to latch.
    case RefAdcLoad:
        latched_ = temperatureOn_ ? RawTemperature() : 0;
        break;
    case RefTemRead:
        PutLe(answer, latched_, 4);
        break;
    case ReadLSwitch:
        answer[0] = switchStatus_;
        break;
    case WriteLSwitch:
        switchSetting_ = static_cast<std::uint8_t>(value);
        break;
    case ReadPwrMon:
        answer[0] = pwrMon_;
        break;
    case WriteLED:
        leds_ = static_cast<std::uint16_t>(value);
        break;
    case WriteRelay:
        relays_ = value;
        break;
    case ReadKey:
        answer[0] = key_;
        break;
    case ReadLED:
        PutLe(answer, leds_, 2);
        break;
    case ReadRelay:
        PutLe(answer, relays_ & 0xFFFFFF, 3);
        break;
    case WriteKey:
        key_ = static_cast<std::uint8_t>(value);
        break;
    case WritePwrMon:
        pwrMon_ = static_cast<std::uint8_t>(value);
        break;
    }

    std::uint32_t n = c->outBytes;
    if (shortAnswer_ && code == shortCode_) n = std::min(n, shortBytes_);
    if (n) std::memcpy(out, answer, n);
    returned = n + (n ? overstate_ : 0);
    return true;
}

bool WdmCardModel::Read(std::uint8_t* buffer, std::uint32_t length, std::uint32_t& got)
{
    got = 0;
    const bool refused = NextRefused(0, true);
    if (keepLog_) log_.push_back({true, 0, {}, length, refused});
    if (refused) return false;
    const std::size_t offset = std::size_t{accAddr_} * RecordBytes;
    const std::size_t available = memory_.size() > offset ? memory_.size() - offset : 0;
    const std::size_t n = std::min<std::size_t>(length, available);
    if (n) std::memcpy(buffer, memory_.data() + offset, n);
    got = static_cast<std::uint32_t>(n);
    return true;
}

std::string WdmCardModel::Describe(const CardRequest& r)
{
    char text[96];
    if (r.read) {
        std::snprintf(text, sizeof text, "read data %u bytes", unsigned(r.outCapacity));
    } else if (const Contract* c = Find(r.code)) {
        if (c->inBytes && r.in.size() >= c->inBytes) {
            const std::uint32_t v = Le(r.in.data(), c->inBytes);
            if (c->hexValue)
                std::snprintf(text, sizeof text, "%s 0x%0*X", c->name, int(2 * c->inBytes), unsigned(v));
            else
                std::snprintf(text, sizeof text, "%s %u", c->name, unsigned(v));
        } else {
            std::snprintf(text, sizeof text, "%s", c->name);
        }
    } else {
        std::snprintf(text, sizeof text, "code 0x%06X", unsigned(r.code));
    }
    std::string s = text;
    // A request whose buffers differ from its contract says so, so that a log
    // compared against the contract's wording also checks every length.
    if (const Contract* c = r.read ? nullptr : Find(r.code)) {
        if (r.in.size() != c->inBytes) s += " (" + std::to_string(r.in.size()) + " bytes in)";
        if (r.outCapacity != c->outBytes) s += " (room for " + std::to_string(r.outCapacity) + " bytes)";
    }
    if (r.refused) s += " (refused)";
    return s;
}
