#pragma once
/// \file
/// CADIO1: the legacy port card's backend. Every port is B + a fixed offset (B the
/// port base given to SysInit, taken as a 16-bit port address); every access is
/// one byte. Delays towards the card are repeated writes, each of which reaches
/// the port. SysInit must come before any member that touches a port.
///
/// Every member that touches a port throws AdcPortRefused (PortIo.h) when the
/// system refuses the access; the sequence ends at that access. Construction,
/// copying and destruction touch no port.

#include "AdcTypes.h"
#include "PortIo.h"

/// The legacy port card's backend: byte accesses to its ports.
class ADC_CARD_API CADIO1 {
public:
    /// Fields 0, on the system's I/O ports.
    CADIO1();
    /// Fields 0, on a caller-owned port space that outlives the object.
    explicit CADIO1(PortSpace& ports);
    virtual ~CADIO1();

    /// A copy drives the same card on the same port space.
    CADIO1(const CADIO1&) = default;
    /// Takes the other object's fields and port space.
    CADIO1& operator=(const CADIO1&) = default;

    /// Records the port base (unchecked) and brings the card to its idle state.
    void SysInit(int base);
    /// Mode 0, 1, 2, 4, 5, 6, 8, 10, 20 give trigger codes 0, 8 .. 15; any other
    /// mode gives 14. The code is written 1001 times.
    void SetTrigMode(char mode);
    /// Clears all 32768 memory addresses and starts an acquisition of `samples`
    /// points (clamped to 1..32000) accumulated `times` times (1..65536).
    void AcqStart(adc_long samples, adc_long times);
    void SetSamLen(adc_long length);   ///< clamped to 1..32768
    void SetAccLen(adc_long length);   ///< clamped to 1..32768
    void SetAccTimes(adc_long times);  ///< clamped to 1..65536

    /// The five status bits of B+0x08; each single read answers its mask or 0.
    unsigned char ReadSta();
    /// ReadSta() & 0x01 (trigger over).
    int ReadStaTRIGOVER();
    /// ReadSta() & 0x02 (accumulation over).
    int ReadStaACCOVER();
    /// ReadSta() & 0x04 (sampling over).
    int ReadStaSAMOVER();
    /// ReadSta() & 0x08 (the acquisition is over).
    int ReadStaALLOVER();
    /// ReadSta() & 0x10 (the optical switch line).
    int ReadStaOPT();
    /// 8 when the acquisition is over, else 0.
    int IsAcqOver();

    /// Stops the acquisition and reads N points, N = count raised to 1 and lowered
    /// to AcqSamLen: point i into data1[i] and data2[i] (24 bits each), from
    /// address AcqSamLen + 5 - i. Returns N; both arrays must hold N words. A
    /// null array reads nothing, leaves the acquisition alone and returns 0.
    adc_long DataRead(adc_ulong* data1, adc_ulong* data2, adc_long count);

    /// Sets the clock-select bit (0x02) of the clock register, written to B+0x06.
    void AccSelClkD();
    /// Clears the clock-select bit (0x02) of the clock register, written to B+0x06.
    void AccSelClkR();
    /// Sets (`level` nonzero) or clears the clock line bit (0x01) of the clock register, written to B+0x06.
    void AccClkd01(char level);
    /// Writes 1 to B+0x08.
    void SetACCMR();
    /// Writes 0 to B+0x08.
    void ClrACCMR();
    /// Writes 1 to B+0x0A.
    void SetOPENOPT();
    /// Writes 0 to B+0x0A.
    void ClrOPENOPT();
    /// Writes 1 to B+0x10.
    void SetPCMR();
    /// Writes 0 to B+0x10, 1001 times.
    void ClrPCMR();
    /// Writes 0 to B+0x12.
    void OneLOGCK();

    /// One temperature conversion; degrees Celsius by the PT100 formula.
    float ReadWD();
    /// The temperature ReadWD gives for the converter's 10-bit reading `raw`.
    static float ReadingOf(unsigned raw);
    /// The byte B+0x09 answers: the converter's raw reading (0..255).
    short ReadPt();

    /// Writes `value` to B+0x00.
    void WFirstJD(unsigned char value);
    /// Writes (ctl & 0x18) | (strobe & 1) << 2 | (high & 3) to B+0x00 and returns it.
    unsigned char write5741(unsigned char ctl, unsigned char strobe, unsigned char high);
    /// Writes `bits` to B+0x01 two bits at a time, lowest first (four writes).
    void write5742(unsigned char bits);
    /// Relay k + 1 is on when k < count and states[k] is nonzero (k 0..9); entries
    /// beyond index 9 are never read. Bits 3 and 4 of ctl pass to the latch.
    /// Returns the byte last written to B+0x00, or ctl when count is below 1.
    unsigned char WriteJD10(const char* states, int count, unsigned char ctl);

    /// The points of the acquisition started last (after clamping).
    adc_long AcqSamLen = 0;
    /// The port base B given to SysInit.
    int PortBase = 0;
    /// The clock register: the byte last written to B+0x06.
    unsigned char AccClkReg = 0;

private:
    std::uint16_t Port(unsigned offset) const
    {
        return static_cast<std::uint16_t>(static_cast<unsigned>(PortBase) + offset);
    }
    void Window() const;
    void Step(std::uint16_t address);
    void Clock(bool high);

    PortIo io_;
};
