#pragma once
/// \file
/// A behaviour model of the ISA register card: 28 byte registers from its port
/// base on (attach it with SimPortSpace::Attach(model, base, IsaCardModel::kRegisters)).
///
/// Card side: writing 1 to register 0 starts an acquisition of (registers 3-4) - 1
/// points accumulated (registers 5-6) times; 0 stops it, 2 resets the card. The
/// acquisition runs until the world side ends it, until the n-th read of the
/// state register 11 (which then answers 0, "over"; while it runs, a nonzero
/// state byte the world side may choose), or, with a duration set, until that
/// long after its start; stopping it early leaves the memory as it was. The memory then holds, for every
/// point i below the length, count x Sample(seed, 0, i) and count x Sample(seed, 1, i); points at or beyond
/// the length hold 0. Registers 12-13 address the point that registers 16-19 and
/// 20-23 read. Writing 0x80 to register 2 clears the memory. A 1 written to
/// register 15 loads the world's temperature word into registers 24 (low) and 25
/// (high); register 0 reads that word's low byte while register 10 holds 0 and its
/// high byte while it holds 2. Register 26 keeps the LEDs; register 27 the GPIO
/// outputs, read back merged with the world's inputs. Every other register reads
/// back the byte last written to it.

#include <array>
#include <cstdint>

#include "SimPortSpace.h"
#include "AcquisitionTimer.h"
#include "SteadyCardClock.h"

/// The ISA register card as a port-level model: its registers, accumulator and lines.
class ADC_SIM_API IsaCardModel final : public PortCardModel {
public:
    /// The card's registers (ports from its base).
    static constexpr std::uint32_t kRegisters = 28;

    /// A card whose data come from `seed`.
    explicit IsaCardModel(std::uint32_t seed = 1) : seed_(seed) {}

    /// One accumulation's sample (12 bits) of data word `word` (0 or 1) at point `index`.
    static std::uint32_t Sample(std::uint32_t seed, int word, std::uint32_t index);

    /// World side.
    void SetTemperatureWord(std::uint16_t word) { temperature_ = word; }
    /// An acquisition ends at this read of the state register, unless a duration
    /// is set; 0: only EndAcquisition ends it, whatever the duration (a hold).
    void SetStateReadsUntilOver(std::uint32_t reads);
    /// Acquisitions started from now on end `us` microseconds after their start,
    /// whatever the state reads; 0: by the state reads again. A hold (reads 0)
    /// outlasts it.
    void SetDurationUs(std::uint64_t us);
    /// The duration set (0: acquisitions end by state reads).
    std::uint64_t DurationUs() const { return time_.DurationUs(); }
    /// When the last acquisition that delivered its data ended, in microseconds of
    /// the card's clock (0: none yet): for one with a duration, its start plus the
    /// duration, however much later the card was next accessed.
    std::uint64_t EndedAt() const { return time_.EndedAtUs(); }
    /// The clock the card keeps time by, in place of adccard::SteadyCardClock() (a
    /// test's own); it must outlive the card.
    void SetClock(adccard::CardClock& clock) { time_.SetClock(&clock); }
    /// What register 11 answers while an acquisition runs (0 is taken as 1).
    void SetRunningState(std::uint8_t state) { runningState_ = state != 0 ? state : 1; }
    /// Ends the running acquisition, as the card does when its accumulations are done.
    void EndAcquisition();
    /// The levels the instrument presents on the general-purpose lines in `mask`.
    void SetGpioInputs(std::uint8_t mask, std::uint8_t levels)
    {
        gpioInMask_ = mask;
        gpioInLevels_ = levels;
    }

    /// What the card holds.
    bool Running() const { return running_ && !Due(); }
    /// The acquisitions started.
    std::uint32_t Acquisitions() const { return acquisitions_; }
    /// The value of register `r`.
    std::uint8_t Register(unsigned r) const { return regs_.at(r); }
    /// The writes register `r` received.
    std::uint32_t Writes(unsigned r) const { return writes_.at(r); }
    /// Registers 3 and 4: the sample length plus one.
    std::uint32_t SampleLengthRegisters() const { return regs_[3] | regs_[4] << 8; }
    /// Registers 5 and 6: the accumulation count.
    std::uint32_t AccCountRegisters() const { return regs_[5] | regs_[6] << 8; }
    /// Registers 7 to 9: the synchronisation divider.
    std::uint32_t SynDivider() const { return regs_[7] | regs_[8] << 8 | regs_[9] << 16; }
    /// Register 26: the LEDs.
    std::uint8_t Leds() const { return regs_[26]; }
    /// Register 27: the general-purpose outputs.
    std::uint8_t GpioOutputs() const { return regs_[27]; }
    /// Word 1 or 2 of point `index` of the last acquisition, as the card delivers it.
    std::uint32_t PointWord(int word, std::uint32_t index) const;

    /// A byte read of the port at `offset` from the base.
    std::uint8_t Read(std::uint16_t offset) override;
    /// A byte written to the port at `offset` from the base.
    void Write(std::uint16_t offset, std::uint8_t value) override;

private:
    // A timed acquisition whose time is up ends before the card is next accessed.
    bool Due() const { return time_.Due(); }
    void CatchUp()
    {
        if (Due()) EndAcquisition();
    }

    std::uint32_t seed_;
    std::array<std::uint8_t, kRegisters> regs_{};
    std::array<std::uint32_t, kRegisters> writes_{};
    std::uint16_t temperature_ = 0;
    std::uint16_t loaded_ = 0;
    std::uint32_t readsUntilOver_ = 3;
    std::uint8_t runningState_ = 1;
    std::uint32_t stateReads_ = 0;
    std::uint32_t acquisitions_ = 0;
    bool running_ = false;
    // The acquisition that is running, and the one whose data the memory holds.
    std::uint32_t runLength_ = 0, runCount_ = 0;
    std::uint32_t memLength_ = 0, memCount_ = 0;
    std::uint8_t gpioInMask_ = 0, gpioInLevels_ = 0;
    adccard::AcquisitionTimer time_{&adccard::SteadyCardClock()};
};
