#pragma once
/// \file
/// A behaviour model of the legacy port card at B+0x00 .. B+0x14 (attach it with
/// SimPortSpace::Attach(model, base, LegacyCardModel::kPorts)).
///
/// Memory: 32768 points of two 24-bit words, holding seeded garbage at power-on.
/// B+0x04/0x05 written set an address latch; a rising edge of the clock line
/// (bit 0 of B+0x06) while the clock select (bit 1) is set steps the memory to the
/// latched address (15 bits). B+0x07 written stores its byte in both words of the
/// current point; B+0x00..0x02 and B+0x03..0x05 read the current point's words.
///
/// Acquisition: B+0x10 written with 1 while the clock select is clear starts one,
/// over addresses 0 .. (B+0x0B | B+0x0C << 8) with (B+0x13 | B+0x14 << 8) + 1
/// accumulations. It ends when the world side ends it, at the n-th status read
/// (which sees it over), or, with a duration set, that long after its start:
/// every point of the span then gains times x Sample() in each word (modulo 2^24)
/// and TRIGOVER, ACCOVER, SAMOVER and ALLOVER are set.
/// B+0x10 written with 0 stops a running acquisition, which then adds nothing.
///
/// Temperature: the four writes 1, 0, 0, 1 to B+0x09 start a conversion; after at
/// least 200 more writes of 1 the next read of B+0x09 latches the world's 10-bit
/// reading (fewer, and the old reading stays). B+0x09 reads bits 3..9 of it in bits
/// 0..6 (bit 7 set by the world side), B+0x08 bits 0..2 of it in bits 5..7 above
/// the status bits.
///
/// Relays: four writes to B+0x01 shift a byte in, two bits at a time, lowest pair
/// first; a rising edge of bit 2 (strobe) of B+0x00 latches that byte as relays
/// 1..8 and bits 0..1 of B+0x00 as relays 9 and 10.

#include <array>
#include <cstdint>
#include <vector>

#include "SimPortSpace.h"
#include "AcquisitionTimer.h"
#include "SteadyCardClock.h"

/// The legacy port card as a port-level model: its ports, memory, converter and relays.
class ADC_SIM_API LegacyCardModel final : public PortCardModel {
public:
    /// The card's ports from its base.
    static constexpr std::uint32_t kPorts = 0x15;
    /// The points the card's memory holds.
    static constexpr std::uint32_t kMemoryPoints = 32768;

    /// A card whose data come from `seed`.
    explicit LegacyCardModel(std::uint32_t seed = 1);

    /// One accumulation's sample (8 bits) of data word `word` (0 or 1) at `address`.
    static std::uint32_t Sample(std::uint32_t seed, int word, std::uint32_t address);
    /// The reading (0..1023) that gives the temperature nearest to `celsius`.
    static std::uint16_t RawForCelsius(double celsius);

    /// World side.
    void SetTemperatureRaw(std::uint16_t raw) { temperature_ = raw & 0x3FF; }
    /// The temperature converter's bit 7 as the instrument presents it.
    void SetConverterBit7(bool on) { bit7_ = on; }
    /// The optical switch line as the instrument presents it.
    void SetOpt(bool on) { opt_ = on; }
    /// An acquisition ends at this status read, unless a duration is set; 0: only
    /// EndAcquisition ends it, whatever the duration (a hold).
    void SetStatusReadsUntilOver(std::uint32_t reads);
    /// Acquisitions started from now on end `us` microseconds after their start,
    /// whatever the status reads; 0: by the status reads again. A hold (reads 0)
    /// outlasts it.
    void SetDurationUs(std::uint64_t us);
    /// The duration set (0: acquisitions end by status reads).
    std::uint64_t DurationUs() const { return time_.DurationUs(); }
    /// When the last acquisition that delivered its data ended, in microseconds of
    /// the card's clock (0: none yet): for one with a duration, its start plus the
    /// duration, however much later the card was next accessed.
    std::uint64_t EndedAt() const { return time_.EndedAtUs(); }
    /// The clock the card keeps time by, in place of adccard::SteadyCardClock() (a
    /// test's own); it must outlive the card.
    void SetClock(adccard::CardClock& clock) { time_.SetClock(&clock); }
    /// Ends the running acquisition, as the card does when its accumulations are done.
    void EndAcquisition();

    /// What the card holds.
    std::uint32_t Word(int word, std::uint32_t address) const;
    /// Whether an acquisition runs.
    bool Running() const { return running_ && !Due(); }
    /// Relay k (1..10) is bit k - 1.
    std::uint16_t Relays() const { return relays_; }
    /// Whether relay `k` (1..10) is on.
    bool RelayOn(int k) const { return k >= 1 && k <= 10 && ((relays_ >> (k - 1)) & 1) != 0; }
    /// The control bits last latched.
    std::uint8_t ControlBits() const { return control_; }
    /// The byte last written to the port at `offset`.
    std::uint8_t LastWritten(unsigned offset) const { return last_.at(offset); }
    /// The writes the port at `offset` received.
    std::uint32_t Writes(unsigned offset) const { return writes_.at(offset); }
    /// Identical writes in a row that ended with the last write to `offset`.
    std::uint32_t LastRun(unsigned offset) const { return run_.at(offset); }
    /// Ports 0x0B and 0x0C: the sample span.
    std::uint32_t SampleSpanRegister() const { return last_[0x0B] | last_[0x0C] << 8; }
    /// Ports 0x13 and 0x14: the accumulations.
    std::uint32_t TimesRegister() const { return last_[0x13] | last_[0x14] << 8; }
    /// The temperature conversions made.
    std::uint32_t Conversions() const { return conversions_; }

    /// A byte read of the port at `offset` from the base.
    std::uint8_t Read(std::uint16_t offset) override;
    /// A byte written to the port at `offset` from the base.
    void Write(std::uint16_t offset, std::uint8_t value) override;

private:
    std::uint8_t StatusByte();
    // A timed acquisition whose time is up ends before the card is next accessed.
    bool Due() const { return time_.Due(); }
    void CatchUp()
    {
        if (Due()) EndAcquisition();
    }

    std::uint32_t seed_;
    std::vector<std::uint32_t> mem_[2];
    std::array<std::uint8_t, kPorts> last_{};
    std::array<std::uint32_t, kPorts> writes_{}, run_{};
    std::uint16_t latch_ = 0, current_ = 0;
    std::uint8_t clock_ = 0;
    bool running_ = false;
    std::uint32_t runSpan_ = 0, runTimes_ = 0;
    std::uint32_t readsUntilOver_ = 3, statusReads_ = 0;
    std::uint8_t status_ = 0;
    bool opt_ = false;
    std::uint16_t temperature_ = 0, reading_ = 0;
    bool bit7_ = false;
    std::uint32_t converterPattern_ = 0, settle_ = 0, conversions_ = 0;
    bool converting_ = false;
    std::uint8_t shift_ = 0, control_ = 0, latchByte_ = 0;
    std::uint16_t relays_ = 0;
    adccard::AcquisitionTimer time_{&adccard::SteadyCardClock()};
};
