#include "IsaCardModel.h"

#include "SeededMix.h"

namespace {

// A triangle of the given period and height, so that plots show a shape.
std::uint32_t Triangle(std::uint32_t i, std::uint32_t period, std::uint32_t height)
{
    const std::uint32_t p = i % period, half = period / 2;
    return (p < half ? p : period - p) * height / half;
}

}  // namespace

// The sum stays within 12 bits before the mask: word 0 reaches at most 200 + 3000 + 127 = 3327 and
// word 1 at most 200 + 3500 + 127 = 3827.
std::uint32_t IsaCardModel::Sample(std::uint32_t seed, int word, std::uint32_t index)
{
    const std::uint32_t noise =
        adccard::SeededMix(seed * 0x9E3779B9u ^ (static_cast<std::uint32_t>(word) << 24) ^ index) & 0x7F;
    const std::uint32_t shape =
        word == 0 ? Triangle(index, 500, 3000) : 3500 - Triangle(index + 125, 250, 2500);
    return (200 + shape + noise) & 0xFFF;
}

std::uint32_t IsaCardModel::PointWord(int word, std::uint32_t index) const
{
    const bool due = Due();
    if (index >= (due ? runLength_ : memLength_)) return 0;
    return (due ? runCount_ : memCount_) * Sample(seed_, word, index);
}

void IsaCardModel::SetStateReadsUntilOver(std::uint32_t reads)
{
    CatchUp();
    readsUntilOver_ = reads;
    // Held: the running acquisition no longer ends by time either.
    if (reads == 0) time_.Untime();
}

void IsaCardModel::SetDurationUs(std::uint64_t us)
{
    CatchUp();
    time_.SetDurationUs(us);
}

void IsaCardModel::EndAcquisition()
{
    if (!running_) return;
    time_.End();
    running_ = false;
    memLength_ = runLength_;
    memCount_ = runCount_;
}

std::uint8_t IsaCardModel::Read(std::uint16_t offset)
{
    CatchUp();
    if (offset >= kRegisters) return 0xFF;
    switch (offset) {
    case 0:
        return static_cast<std::uint8_t>(regs_[10] == 2 ? temperature_ >> 8 : temperature_);
    case 11:
        if (running_ && !time_.Timed() && readsUntilOver_ != 0 && ++stateReads_ >= readsUntilOver_)
            EndAcquisition();
        return running_ ? runningState_ : 0;
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
    case 23: {
        const std::uint32_t index = regs_[12] | regs_[13] << 8;
        const std::uint32_t w = PointWord(offset < 20 ? 0 : 1, index);
        return static_cast<std::uint8_t>(w >> (8 * ((offset - 16) % 4)));
    }
    case 24:
        return static_cast<std::uint8_t>(loaded_);
    case 25:
        return static_cast<std::uint8_t>(loaded_ >> 8);
    case 27:
        return static_cast<std::uint8_t>((regs_[27] & ~gpioInMask_) | (gpioInLevels_ & gpioInMask_));
    default:
        return regs_[offset];
    }
}

void IsaCardModel::Write(std::uint16_t offset, std::uint8_t value)
{
    CatchUp();
    if (offset >= kRegisters) return;
    regs_[offset] = value;
    ++writes_[offset];
    switch (offset) {
    case 0:
        if (value == 1) {
            running_ = true;
            ++acquisitions_;
            stateReads_ = 0;
            runLength_ = (SampleLengthRegisters() - 1) & 0xFFFF;
            runCount_ = AccCountRegisters();
            time_.Start(readsUntilOver_ == 0);
        } else if (value == 2) {
            running_ = false;
            time_.Untime();
            memLength_ = memCount_ = 0;
        } else {
            running_ = false;
            time_.Untime();
        }
        break;
    case 2:
        if (value & 0x80) memLength_ = memCount_ = 0;
        break;
    case 15:
        if (value == 1) loaded_ = temperature_;
        break;
    default:
        break;
    }
}
