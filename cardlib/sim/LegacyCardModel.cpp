#include "LegacyCardModel.h"

#include "SeededMix.h"

#include <cmath>

namespace {

constexpr std::uint8_t kAllOverBits = 0x0F;  // TRIGOVER, ACCOVER, SAMOVER, ALLOVER
constexpr std::uint8_t kOpt = 0x10;
constexpr std::uint32_t kWordMask = 0xFFFFFF;

}  // namespace

LegacyCardModel::LegacyCardModel(std::uint32_t seed) : seed_(seed)
{
    for (int w = 0; w < 2; ++w) {
        mem_[w].resize(kMemoryPoints);
        for (std::uint32_t a = 0; a < kMemoryPoints; ++a)
            mem_[w][a] =
                adccard::SeededMix(seed ^ 0xA5A5A5A5u ^ (a << 1 | static_cast<std::uint32_t>(w))) & kWordMask;
    }
}

// Word 0 climbs from 0 to 200 and back over 400 addresses, while word 1 falls from 200 to 100 and
// returns. At address 300 the shapes are 100 and 150. The largest sum, 20 + 200 + 15 = 235, fits
// the 8-bit mask.
std::uint32_t LegacyCardModel::Sample(std::uint32_t seed, int word, std::uint32_t address)
{
    const std::uint32_t noise =
        adccard::SeededMix(seed * 0x9E3779B9u ^ (static_cast<std::uint32_t>(word) << 24) ^ address) & 0x0F;
    const std::uint32_t p = address % 400;
    const std::uint32_t shape = word == 0 ? (p < 200 ? p : 400 - p) : 200 - (p < 200 ? p : 400 - p) / 2;
    return (20 + shape + noise) & 0xFF;
}

std::uint16_t LegacyCardModel::RawForCelsius(double celsius)
{
    // One step is about 0.1315 degrees, so 0 degrees gives 127.4, rounded to 127. The clamp comes
    // before the cast because a double outside the target's range has no defined conversion.
    const double raw = std::round((celsius + 16.757975) / (0.009765625 * 13.4677));
    return static_cast<std::uint16_t>(raw < 0 ? 0 : raw > 1023 ? 1023 : raw);
}

std::uint32_t LegacyCardModel::Word(int word, std::uint32_t address) const
{
    const std::uint32_t a = address % kMemoryPoints;
    std::uint32_t w = mem_[word & 1][a];
    if (Due() && a < runSpan_) w = (w + runTimes_ * Sample(seed_, word & 1, a)) & kWordMask;
    return w;
}

void LegacyCardModel::SetStatusReadsUntilOver(std::uint32_t reads)
{
    CatchUp();
    readsUntilOver_ = reads;
    // Held: the running acquisition no longer ends by time either.
    if (reads == 0) time_.Untime();
}

void LegacyCardModel::SetDurationUs(std::uint64_t us)
{
    CatchUp();
    time_.SetDurationUs(us);
}

void LegacyCardModel::EndAcquisition()
{
    if (!running_) return;
    time_.End();
    running_ = false;
    for (std::uint32_t a = 0; a < runSpan_ && a < kMemoryPoints; ++a)
        for (int w = 0; w < 2; ++w) mem_[w][a] = (mem_[w][a] + runTimes_ * Sample(seed_, w, a)) & kWordMask;
    status_ = kAllOverBits;
}

std::uint8_t LegacyCardModel::StatusByte()
{
    if (running_ && !time_.Timed() && readsUntilOver_ != 0 && ++statusReads_ >= readsUntilOver_)
        EndAcquisition();
    return static_cast<std::uint8_t>(status_ | (opt_ ? kOpt : 0) | (reading_ & 7) << 5);
}

std::uint8_t LegacyCardModel::Read(std::uint16_t offset)
{
    CatchUp();
    if (offset >= kPorts) return 0xFF;
    switch (offset) {
    case 0x00:
    case 0x01:
    case 0x02:
        return static_cast<std::uint8_t>(mem_[0][current_] >> (8 * offset));
    case 0x03:
    case 0x04:
    case 0x05:
        return static_cast<std::uint8_t>(mem_[1][current_] >> (8 * (offset - 3)));
    case 0x08:
        return StatusByte();
    case 0x09:
        if (converting_ && settle_ >= 200) {
            reading_ = temperature_;
            converting_ = false;
            ++conversions_;
        }
        return static_cast<std::uint8_t>((reading_ >> 3) | (bit7_ ? 0x80 : 0));
    default:
        return 0xFF;
    }
}

void LegacyCardModel::Write(std::uint16_t offset, std::uint8_t value)
{
    CatchUp();
    if (offset >= kPorts) return;
    run_[offset] = (writes_[offset] != 0 && last_[offset] == value) ? run_[offset] + 1 : 1;
    ++writes_[offset];
    last_[offset] = value;
    switch (offset) {
    case 0x00: {
        const bool rising = (value & 0x04) != 0 && (latchByte_ & 0x04) == 0;
        latchByte_ = value;
        control_ = value & 0x18;
        if (rising) relays_ = static_cast<std::uint16_t>(shift_ | (value & 3) << 8);
        break;
    }
    case 0x01:
        shift_ = static_cast<std::uint8_t>(shift_ >> 2 | (value & 3) << 6);
        break;
    case 0x04:
        latch_ = static_cast<std::uint16_t>((latch_ & 0xFF00) | value);
        break;
    case 0x05:
        latch_ = static_cast<std::uint16_t>((latch_ & 0x00FF) | value << 8);
        break;
    case 0x06: {
        const bool rising = (value & 1) != 0 && (clock_ & 1) == 0;
        clock_ = value;
        if (rising && (value & 2) != 0) current_ = latch_ % kMemoryPoints;
        break;
    }
    case 0x07:
        mem_[0][current_] = value;
        mem_[1][current_] = value;
        break;
    case 0x09:
        converterPattern_ = (converterPattern_ << 1 | (value & 1)) & 0xF;
        if (converting_) {
            if (value == 1)
                ++settle_;
            else
                converting_ = false;
        }
        if (converterPattern_ == 0b1001 && !converting_) {
            converting_ = true;
            settle_ = 0;
        }
        break;
    case 0x10:
        if (value == 1 && !running_ && (clock_ & 2) == 0) {
            running_ = true;
            statusReads_ = 0;
            status_ = 0;
            runSpan_ = SampleSpanRegister() + 1;
            runTimes_ = TimesRegister() + 1;
            time_.Start(readsUntilOver_ == 0);
        } else if (value == 0) {
            running_ = false;
            time_.Untime();
        }
        break;
    default:
        break;
    }
}
