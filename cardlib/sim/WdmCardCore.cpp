#include "WdmCardCore.h"

#include "AdcControlCodes.h"
#include "SeededMix.h"
#include "SimMath.h"

namespace adccard {

using namespace AdcControl;

namespace {

// The byte counts are minimums for Answer, which ignores surplus input, but Describe reports any
// difference from them. The name and hexValue serve the log's wording only.
struct Contract {
    uint32_t code;
    uint32_t inBytes;
    uint32_t outBytes;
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

const Contract* Find(uint32_t code)
{
    for (const Contract& c : kContracts)
        if (c.code == code) return &c;
    return nullptr;
}

uint32_t Le(const uint8_t* in, uint32_t bytes)
{
    uint32_t v = 0;
    for (uint32_t i = 0; i < bytes; ++i) v |= uint32_t{in[i]} << (8 * i);
    return v;
}

void PutLe(uint8_t* out, uint32_t v, uint32_t bytes)
{
    for (uint32_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t Parity(uint32_t bits) { return OneBits(bits) & 1u; }

uint32_t Quantise(double v, uint32_t max)
{
    // Written as a negation so that NaN gives 0 as well; the conversion below then sees only
    // values between 0 and max.
    if (!(v > 0)) return 0;
    if (v >= max) return max;
    return static_cast<uint32_t>(RoundHalfEven(v));
}

template <class T>
T Clamp(T v, T low, T high)
{
    return v < low ? low : high < v ? high : v;
}

// The converters' scale factors, as the facade converts with them.
constexpr double kAnalogScale = __builtin_bit_cast(float, uint32_t{0x38000100});
constexpr double kTsicScale = __builtin_bit_cast(float, uint32_t{0x3D0C1182});

int64_t Wave(uint32_t seed, uint32_t point)
{
    const double phase = (SeededMix(seed) % 1000) / 1000.0 * 6.283185307179586;
    const double wave =
        2048.0 + 1400.0 * Sine(point * 0.0122718463 + phase) + 250.0 * Sine(point * 0.1697652726);
    const int noise = static_cast<int>(SeededMix(seed * 0x9E3779B9U + point) % 97) - 48;
    // The upper bound leaves room for the dither of up to 3 that Sample adds: 4092 + 3 = 4095, the
    // top of a 12-bit reading.
    return Clamp<int64_t>(RoundHalfAway(wave) + noise, 0, 4092);
}

int64_t Pulses(uint32_t seed, uint32_t point)
{
    // One pulse every 1500 points, its height seeded.
    const uint32_t period = 1500, n = point / period;
    const double x = double(point % period) - 750.0;
    const double height = 1500.0 + double(SeededMix(seed ^ (n * 0x85EBCA6BU)) % 1500);
    const double pulse = 400.0 + height * Exponential(-x * x / (2 * 120.0 * 120.0));
    // Here the dither adds at most 1, hence a bound of 4094.
    return Clamp<int64_t>(RoundHalfAway(pulse), 0, 4094);
}

}  // namespace

WdmCardCore::WdmCardCore(uint32_t seed) { seed_ = seed; }

void WdmCardCore::Reset()
{
    const uint32_t seed = seed_;
    static_cast<WdmCardState&>(*this) = WdmCardState{};
    time_.Reset();
    seed_ = seed;
    ++logClears_;
}

uint32_t WdmCardCore::Sample(uint32_t seed, int word, uint32_t point, uint32_t k)
{
    if (word == 1) return static_cast<uint32_t>(Wave(seed, point)) + (k & 3u);
    return static_cast<uint32_t>(Pulses(seed, point)) + ((k >> 1) & 1u);
}

void WdmCardCore::Point(uint32_t seed, uint32_t point, uint32_t accumulations, uint32_t& word1,
                        uint32_t& word2)
{
    // With A = 4q + r accumulations: sum of k mod 4 is 6q + r(r-1)/2, and sum of
    // (k / 2) mod 2 is 2q + max(r - 2, 0).
    const uint64_t a = accumulations;
    const uint64_t q = a / 4, r = a % 4;
    // For 7 accumulations q = 1 and r = 3, giving 6 + 3 = 9, the same as 0+1+2+3+0+1+2.
    const uint64_t dither1 = 6 * q + (r ? r * (r - 1) / 2 : 0);
    // The same 7 give 2 + 1 = 3, from 0+0+1+1+0+0+1. The test on r keeps the unsigned subtraction
    // from wrapping.
    const uint64_t dither2 = 2 * q + (r > 2 ? r - 2 : 0);
    word1 = static_cast<uint32_t>(a * uint64_t(Wave(seed, point)) + dither1);
    word2 = static_cast<uint32_t>(a * uint64_t(Pulses(seed, point)) + dither2);
}

void WdmCardCore::SetTemperature(double celsius)
{
    celsius_ = celsius;
    useRawWord_ = false;
}

void WdmCardCore::SetRawTemperature(uint32_t word)
{
    rawWord_ = word;
    useRawWord_ = true;
}

uint32_t WdmCardCore::RawTemperature() const
{
    // A raw word bypasses the sensor, its range and the parity fault until SetTemperature is
    // called again.
    if (useRawWord_) return rawWord_;
    switch (sensor_) {
    case TemperatureSensor::Pt100:
        // The count sits in bits 5 to 15. At 25.0 degrees the quotient is about 317.5016, which
        // rounds to 318, so the word is 318 << 5 = 10176.
        return Quantise((celsius_ + 16.757975) / (0.009765625 * 13.4677), 2047) << 5;
    case TemperatureSensor::AnalogChip:
        return Quantise((celsius_ + 50.0) / (kAnalogScale * 10.0 * 200.0), 0x7FFF);
    case TemperatureSensor::Tsic506: {
        const uint32_t v = Quantise((celsius_ + 10.0) / kTsicScale, 0x3FFF);
        // Bits 0 to 13 hold the reading, bit 14 the parity of its low 8 bits and bit 15 that of
        // its upper 6. Each parity bit is 1 when its group has an odd number of ones.
        uint32_t word = v | Parity(v & 0xFF) << 14 | Parity((v >> 8) & 0x3F) << 15;
        // Flipping bit 14 alone is enough to contradict the low byte; bit 15 stays as computed.
        if (corruptParity_) word ^= 1u << 14;
        return word;
    }
    }
    return 0;
}

namespace {

// What the facade makes of the readings v: each sensor's conversion, evaluated
// as the facade evaluates it and kept in single precision as it keeps it.
double Presented(TemperatureSensor sensor, uint32_t v)
{
    switch (sensor) {
    case TemperatureSensor::Pt100:
        return float(v * 0.009765625 * 13.4677 - 16.757975);
    case TemperatureSensor::AnalogChip:
        return float(v * kAnalogScale * 10 * 200 - 50);
    case TemperatureSensor::Tsic506:
        return float(v * kTsicScale - 10);
    }
    return 0;
}

// The lowest and highest reading of each sensor's converter.
struct ReadingRange {
    TemperatureSensor sensor;
    uint32_t lowest, highest;
} constexpr kReadings[] = {{TemperatureSensor::Pt100, 0, 2047},
                           {TemperatureSensor::AnalogChip, 0, 0x7FFF},
                           {TemperatureSensor::Tsic506, 0, 0x3FFF}};

}  // namespace

// Each conversion rises with its reading, so comparing the readings at the end of each range
// suffices. The minimum is the analog chip's -50 at reading 0.
double WdmCardCore::LowestTemperature()
{
    double t = Presented(kReadings[0].sensor, kReadings[0].lowest);
    for (const ReadingRange& r : kReadings)
        if (Presented(r.sensor, r.lowest) < t) t = Presented(r.sensor, r.lowest);
    return t;
}

double WdmCardCore::HighestTemperature()
{
    double t = Presented(kReadings[0].sensor, kReadings[0].highest);
    for (const ReadingRange& r : kReadings)
        if (Presented(r.sensor, r.highest) > t) t = Presented(r.sensor, r.highest);
    return t;
}

void WdmCardCore::CompleteAfterPolls(unsigned polls)
{
    CatchUp();
    completeAfterPolls_ = polls;
    held_ = false;
}

bool WdmCardCore::SetDurationUs(uint64_t us)
{
    if (!time_.HasClock()) return false;
    CatchUp();
    time_.SetDurationUs(us);
    return true;
}

void WdmCardCore::HoldAcquisitions()
{
    CatchUp();
    held_ = true;
    // Once released, the acquisition held now ends by its polls: its time was
    // spent held.
    time_.Untime();
}

void WdmCardCore::FireAcquisition()
{
    CatchUp();
    if (running_) Complete();
}

uint64_t WdmCardCore::EndedAtUs() const { return time_.EndedAtUs(); }

bool WdmCardCore::Due() const { return time_.Due(); }

void WdmCardCore::CatchUp()
{
    if (Due()) Complete();
}

bool WdmCardCore::RefusesCode(uint32_t code) const
{
    for (unsigned i = 0; i < refusedCount_; ++i)
        if (refusedCodes_[i] == code) return true;
    return false;
}

bool WdmCardCore::RefuseCode(uint32_t code)
{
    // A code already listed succeeds without taking a second slot, even when the list is full.
    if (RefusesCode(code)) return true;
    if (refusedCount_ == kRefusedCodes) return false;
    refusedCodes_[refusedCount_++] = code;
    return true;
}

void WdmCardCore::AnswerBytes(uint32_t code, uint32_t bytes)
{
    shortAnswer_ = true;
    shortCode_ = code;
    shortBytes_ = bytes;
}

bool WdmCardCore::NextRefused(uint32_t code, bool read)
{
    // Refused requests count too. refuseAt_ is an absolute number: after 5 requests,
    // RefuseRequest(2) sets it to 7, so the second request from then fails, and the count moves
    // past it.
    ++requests_;
    if (refuseAt_ && requests_ == refuseAt_) return true;
    if (read) return refuseReads_;
    return RefusesCode(code);
}

void WdmCardCore::Complete()
{
    time_.End();
    running_ = false;
    ++acquisitions_;
    const uint64_t accumulations = uint64_t{accCount_} + 1;
    const uint32_t a = accumulations > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(accumulations);
    storedPoints_ = sampleLength_;
    for (uint32_t i = 0; i < storedPoints_; ++i) {
        uint32_t w1, w2;
        Point(seed_, i, a, w1, w2);
        PutLe(&memory_[size_t{i} * RecordBytes], w1, 4);
        PutLe(&memory_[size_t{i} * RecordBytes + 4], w2, 4);
    }
}

void WdmCardCore::Note(bool read, uint32_t code, const uint8_t* in, uint32_t inLength, uint32_t outCapacity,
                       bool refused)
{
    if (!keepLog_) return;
    // The log is a ring: once it is full, each new entry overwrites the oldest.
    LoggedRequest& r = log_[logTotal_ % kLogCapacity];
    ++logTotal_;
    r.read = read;
    r.code = code;
    // The full length is logged although at most 16 bytes are kept, and a null input counts as
    // length 0.
    r.inLength = in ? inLength : 0;
    const uint32_t kept = r.inLength < sizeof r.in ? r.inLength : uint32_t{sizeof r.in};
    if (kept) __builtin_memcpy(r.in, in, kept);
    r.outCapacity = outCapacity;
    r.refused = refused;
}

uint32_t WdmCardCore::LogLength() const
{
    return logTotal_ < kLogCapacity ? static_cast<uint32_t>(logTotal_) : kLogCapacity;
}

const LoggedRequest& WdmCardCore::LogEntry(uint32_t i) const
{
    // After 5000 requests 4096 entries remain and entry 0 lies in slot 904. The index must be
    // below LogLength().
    return log_[(logTotal_ - LogLength() + i) % kLogCapacity];
}

void WdmCardCore::ClearLog()
{
    logTotal_ = 0;
    ++logClears_;
}

bool WdmCardCore::Control(uint32_t code, const uint8_t* in, uint32_t inLength, uint8_t* out,
                          uint32_t outCapacity, uint32_t& returned)
{
    returned = 0;
    CatchUp();
    const bool refused = NextRefused(code, false);
    Note(false, code, in, inLength, outCapacity, refused);
    if (refused) return false;
    return Answer(code, in, inLength, out, outCapacity, returned);
}

bool WdmCardCore::Answer(uint32_t code, const uint8_t* in, uint32_t inLength, uint8_t* out,
                         uint32_t outCapacity, uint32_t& returned)
{
    const Contract* c = Find(code);
    // As a driver does: unknown codes and buffers smaller than the code's own are invalid.
    if (!c || inLength < c->inBytes || (c->inBytes && !in) || outCapacity < c->outBytes ||
        (c->outBytes && !out))
        return false;
    const uint32_t value = c->inBytes ? Le(in, c->inBytes) : 0;
    uint8_t answer[MaxControlBytes] = {};

    switch (code) {
    case SamStart:
        // The accumulator starts over: until this acquisition ends it holds no
        // acquisition a read could deliver.
        storedPoints_ = 0;
        running_ = true;
        pollsLeft_ = completeAfterPolls_;
        time_.Start(held_);
        if (!time_.Timed() && pollsLeft_ == 0 && !held_) Complete();
        break;
    case SamStop:
        running_ = false;
        time_.Untime();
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
        if (running_ && !held_ && !time_.Timed() && pollsLeft_ > 0 && --pollsLeft_ == 0) Complete();
        answer[0] = running_ ? 0x01 : 0x00;
        break;
    case SetAccAddr:
        accAddr_ = value;
        break;
    case RefAdcRefreshTime:
        refreshTime_ = static_cast<uint8_t>(value);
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
        switchSetting_ = static_cast<uint8_t>(value);
        break;
    case ReadPwrMon:
        answer[0] = pwrMon_;
        break;
    case WriteLED:
        leds_ = static_cast<uint16_t>(value);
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
        key_ = static_cast<uint8_t>(value);
        break;
    case WritePwrMon:
        pwrMon_ = static_cast<uint8_t>(value);
        break;
    }

    uint32_t n = c->outBytes;
    if (shortAnswer_ && code == shortCode_ && shortBytes_ < n) n = shortBytes_;
    if (n) __builtin_memcpy(out, answer, n);
    returned = n + (n ? overstate_ : 0);
    return true;
}

bool WdmCardCore::Read(uint8_t* buffer, uint32_t length, uint32_t& got)
{
    got = 0;
    CatchUp();
    const bool refused = NextRefused(0, true);
    Note(true, 0, nullptr, 0, length, refused);
    if (refused) return false;
    const uint64_t offset = uint64_t{accAddr_} * RecordBytes;
    const uint64_t stored = uint64_t{storedPoints_} * RecordBytes;
    const uint64_t available = stored > offset ? stored - offset : 0;
    const uint32_t n = available < length ? static_cast<uint32_t>(available) : length;
    if (n) __builtin_memcpy(buffer, memory_ + offset, n);
    got = n;
    return true;
}

void WdmCardCore::Describe(const LoggedRequest& r, TextSink& out)
{
    // Reads have no contract, so c stays null and the length remarks below are skipped for them.
    const Contract* c = r.read ? nullptr : Find(r.code);
    if (r.read) {
        out.Text("read data ");
        out.Unsigned(r.outCapacity);
        out.Text(" bytes");
    } else if (c) {
        out.Text(c->name);
        // The value is written only if enough input arrived to decode it; a shorter request gets
        // its name and the length remark.
        if (c->inBytes && r.inLength >= c->inBytes) {
            const uint32_t v = Le(r.in, c->inBytes);
            if (c->hexValue) {
                out.Text(" 0x");
                // Two digits per contract byte keep leading zeros, so a 4-byte relay value is
                // written with 8 digits.
                out.Hex(v, 2 * c->inBytes, true);
            } else {
                out.Char(' ');
                out.Unsigned(v);
            }
        }
    } else {
        out.Text("code 0x");
        out.Hex(r.code, 6, true);
    }
    // A request whose buffers differ from its contract says so, so that a log
    // compared against the contract's wording also checks every length.
    if (c && r.inLength != c->inBytes) {
        out.Text(" (");
        out.Unsigned(r.inLength);
        out.Text(" bytes in)");
    }
    if (c && r.outCapacity != c->outBytes) {
        out.Text(" (room for ");
        out.Unsigned(r.outCapacity);
        out.Text(" bytes)");
    }
    if (r.refused) out.Text(" (refused)");
}

}  // namespace adccard
