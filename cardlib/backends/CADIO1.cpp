/*
 * Drives a card through single port bytes, stepping its memory by writing an address and toggling
 * a clock line. Starting a run clears that memory, loads the lengths, and only then clears the
 * clock-select bit and writes the enabling registers; reading sets the bit again and walks the
 * addresses downwards. Both paths lean on stored state: AcqSamLen tells the reader where the last
 * run's points lie, and AccClkReg is a copy of the clock register through which single bits are
 * changed. Port addresses derive from PortBase, so SysInit stores it before its first access.
 */
#include "CADIO1.h"

#include <algorithm>

#include "AdcPlatform.h"

namespace {

constexpr std::uint32_t kPorts = 0x15;  // B+0x00 .. B+0x14
constexpr int kClockRepeats = 1001;
constexpr int kConverterSettle = 200;
constexpr std::uint32_t kMemoryWords = 32768;

enum : unsigned {
    kData0 = 0x00,
    kData1 = 0x01,
    kData2 = 0x02,
    kData3 = 0x03,
    kAddrLow = 0x04,
    kAddrHigh = 0x05,
    kClock = 0x06,
    kMemData = 0x07,
    kStatus = 0x08,
    kConverter = 0x09,
    kOpenOpt = 0x0A,
    kSamLow = 0x0B,
    kSamHigh = 0x0C,
    kPcmr = 0x10,
    kTrigger = 0x11,
    kLogck = 0x12,
    kTimesLow = 0x13,
    kTimesHigh = 0x14,
};

enum : unsigned char {
    kStaTrigOver = 0x01,
    kStaAccOver = 0x02,
    kStaSamOver = 0x04,
    kStaAllOver = 0x08,
    kStaOpt = 0x10,
};

constexpr unsigned char kClockLine = 0x01;
constexpr unsigned char kClockSelect = 0x02;

std::uint8_t Low(std::uint32_t v) { return static_cast<std::uint8_t>(v); }
std::uint8_t High(std::uint32_t v) { return static_cast<std::uint8_t>(v >> 8); }

// The mode arrives unsigned, so a negative char such as -1 becomes 255 and takes the default, the
// same code as mode 10.
unsigned char TriggerCode(unsigned char mode)
{
    switch (mode) {
    case 0:
        return 0;
    case 1:
        return 8;
    case 2:
        return 9;
    case 4:
        return 10;
    case 5:
        return 11;
    case 6:
        return 12;
    case 8:
        return 13;
    case 10:
        return 14;
    case 20:
        return 15;
    default:
        return 14;
    }
}

}  // namespace

CADIO1::CADIO1() : CADIO1(AdcPlatform::System().Ports()) {}
CADIO1::CADIO1(PortSpace& ports) : io_(ports) {}
CADIO1::~CADIO1() = default;

// Asks for the whole port block at once. Step and Clock leave this out to keep the memory loops
// short, so whoever calls them must have called Window first.
void CADIO1::Window() const { io_.Request(Port(0), kPorts); }

void CADIO1::SysInit(int base)
{
    AcqSamLen = 1;
    PortBase = base;
    Window();
    SetAccTimes(1);
    OneLOGCK();
    SetTrigMode(2);
    SetACCMR();
    ClrOPENOPT();
    ReadPt();
    // 257 goes out as 256: low byte 0, high byte 1. AcqSamLen stays 1, so a DataRead before the
    // first AcqStart returns at most one point.
    SetSamLen(257);
    SetAccLen(257);
    AccSelClkD();
    AccClkd01(1);
    AccClkd01(0);
    AccClkd01(1);
    io_.Out(Port(kData0), 0);
    io_.Out(Port(kData1), 0);
    io_.Out(Port(kData2), 0);
    io_.Out(Port(kData3), 0);
    io_.Out(Port(kConverter), 1);
}

void CADIO1::SetTrigMode(char mode)
{
    Window();
    const unsigned char code = TriggerCode(static_cast<unsigned char>(mode));
    const std::uint16_t port = Port(kTrigger);
    for (int i = 0; i < kClockRepeats; ++i) io_.Out(port, code);
}

// One memory step inside a sequence whose window is already granted.
void CADIO1::Step(std::uint16_t address)
{
    io_.Out(Port(kAddrLow), Low(address));
    io_.Out(Port(kAddrHigh), High(address));
    Clock(0);
    Clock(1);
}

// Changes the line bit in the stored copy and writes the whole byte, so the select bit survives:
// from 3, low writes 2 and high writes 3 again.
void CADIO1::Clock(bool high)
{
    AccClkReg = static_cast<unsigned char>(high ? (AccClkReg | kClockLine) : (AccClkReg & ~kClockLine));
    io_.Out(Port(kClock), AccClkReg);
}

void CADIO1::AcqStart(adc_long samples, adc_long times)
{
    Window();
    ClrPCMR();
    // The cap of 32000 leaves room for the 16 extra points added below: 32016 still fits the 32768
    // limit of SetSamLen and SetAccLen.
    const adc_long length = std::clamp<adc_long>(samples, 1, 32000);
    AcqSamLen = length;
    SetAccTimes(std::clamp<adc_long>(times, 1, 65536));
    OneLOGCK();
    SetSamLen(length + 16);
    ClrACCMR();
    io_.In(Port(kData0));
    AccSelClkD();
    AccClkd01(1);
    const std::uint16_t memData = Port(kMemData);
    // Each address is clocked in before its zero is written; the line was left high above, so
    // every Step gives one full low-high pulse.
    for (std::uint32_t a = 0; a < kMemoryWords; ++a) {
        Step(static_cast<std::uint16_t>(a));
        io_.Out(memData, 0);
    }
    // Must follow the clearing loop: the length goes to the same two ports as the address, and
    // Step would overwrite it, leaving 32767 there.
    SetAccLen(length + 16);
    AccClkd01(0);
    AccClkd01(1);
    AccSelClkR();
    SetACCMR();
    SetPCMR();
}

void CADIO1::SetSamLen(adc_long length)
{
    Window();
    // The registers take the length minus one. For 1000 samples AcqStart passes 1016, so 1015
    // (0x03F7) goes out as 0xF7 and 0x03; a length of 0 or less counts as 1 and writes 0.
    const auto n = static_cast<std::uint32_t>(std::clamp<adc_long>(length, 1, 32768) - 1);
    io_.Out(Port(kSamLow), Low(n));
    for (int i = 0; i < 4; ++i) io_.Out(Port(kSamHigh), High(n));
}

void CADIO1::SetAccLen(adc_long length)
{
    Window();
    const auto n = static_cast<std::uint32_t>(std::clamp<adc_long>(length, 1, 32768) - 1);
    io_.Out(Port(kAddrLow), Low(n));
    io_.Out(Port(kAddrHigh), High(n));
}

void CADIO1::SetAccTimes(adc_long times)
{
    Window();
    // Subtracting one lets the full 65536 fit the two byte registers, as 0xFFFF.
    const auto n = static_cast<std::uint32_t>(std::clamp<adc_long>(times, 1, 65536) - 1);
    io_.Out(Port(kTimesLow), Low(n));
    io_.Out(Port(kTimesHigh), High(n));
}

unsigned char CADIO1::ReadSta()
{
    Window();
    // The top three bits of this port are no status: ReadWD takes them as the low bits of the
    // converter's reading.
    return io_.In(Port(kStatus)) & 0x1F;
}

int CADIO1::ReadStaTRIGOVER() { return ReadSta() & kStaTrigOver; }
int CADIO1::ReadStaACCOVER() { return ReadSta() & kStaAccOver; }
int CADIO1::ReadStaSAMOVER() { return ReadSta() & kStaSamOver; }
int CADIO1::ReadStaALLOVER() { return ReadSta() & kStaAllOver; }
int CADIO1::ReadStaOPT() { return ReadSta() & kStaOpt; }
int CADIO1::IsAcqOver() { return ReadStaALLOVER(); }

adc_long CADIO1::DataRead(adc_ulong* data1, adc_ulong* data2, adc_long count)
{
    if (!data1 || !data2) return 0;
    adc_long n = std::max<adc_long>(count, 1);
    if (n > AcqSamLen) n = AcqSamLen;
    Window();
    ClrPCMR();
    // Starts at the last address the run was set up for and discards ten steps. With AcqSamLen
    // 1000 these are 1015 down to 1006, so point 0 comes from 1005 and point 999 from address 6.
    auto address = static_cast<std::uint16_t>(static_cast<std::uint32_t>(AcqSamLen) + 15u);
    AccSelClkD();
    AccClkd01(1);
    for (int i = 0; i < 10; ++i) Step(address--);
    // Reached only when AcqSamLen is below 1, as before SysInit; the run has been stopped by then,
    // but the arrays stay untouched.
    if (n <= 0) return n;
    const std::uint16_t p0 = Port(kData0), p1 = Port(kData1), p2 = Port(kData2);
    const std::uint16_t p3 = Port(kData3), p4 = Port(kAddrLow), p5 = Port(kAddrHigh);
    for (adc_long i = 0; i < n; ++i) {
        Step(address--);
        adc_ulong w1 = io_.In(p0);
        w1 |= adc_ulong{io_.In(p1)} << 8;
        w1 |= adc_ulong{io_.In(p2)} << 16;
        adc_ulong w2 = io_.In(p3);
        // The address ports answer data when read: they carry the middle and upper bytes of the
        // second word, though Step has just written the address to them.
        w2 |= adc_ulong{io_.In(p4)} << 8;
        w2 |= adc_ulong{io_.In(p5)} << 16;
        data1[i] = w1;
        data2[i] = w2;
    }
    return n;
}

void CADIO1::AccSelClkD()
{
    Window();
    AccClkReg = static_cast<unsigned char>(AccClkReg | kClockSelect);
    io_.Out(Port(kClock), AccClkReg);
}

void CADIO1::AccSelClkR()
{
    Window();
    AccClkReg = static_cast<unsigned char>(AccClkReg & ~kClockSelect);
    io_.Out(Port(kClock), AccClkReg);
}

void CADIO1::AccClkd01(char level)
{
    Window();
    Clock(level != 0);
}

void CADIO1::SetACCMR()
{
    Window();
    io_.Out(Port(kStatus), 1);
}

void CADIO1::ClrACCMR()
{
    Window();
    io_.Out(Port(kStatus), 0);
}

void CADIO1::SetOPENOPT()
{
    Window();
    io_.Out(Port(kOpenOpt), 1);
}

void CADIO1::ClrOPENOPT()
{
    Window();
    io_.Out(Port(kOpenOpt), 0);
}

void CADIO1::SetPCMR()
{
    Window();
    io_.Out(Port(kPcmr), 1);
}

void CADIO1::ClrPCMR()
{
    Window();
    const std::uint16_t port = Port(kPcmr);
    for (int i = 0; i < kClockRepeats; ++i) io_.Out(port, 0);
}

void CADIO1::OneLOGCK()
{
    Window();
    io_.Out(Port(kLogck), 0);
}

float CADIO1::ReadWD()
{
    Window();
    const std::uint16_t converter = Port(kConverter);
    io_.Out(converter, 1);
    io_.Out(converter, 0);
    io_.Out(converter, 0);
    io_.Out(converter, 1);
    // These writes hold the line at 1 and only pass time, so the reading below is taken after the
    // converter has had its delay.
    for (int i = 0; i < kConverterSettle; ++i) io_.Out(converter, 1);
    const unsigned hi = io_.In(converter);
    const unsigned lo = io_.In(Port(kStatus));
    // Joins seven bits of hi with the top three of lo into 0..1023. With hi 0x12 and lo 0xA0,
    // (4608 + 160) / 32 gives 149, which ReadingOf turns into about 2.84.
    return ReadingOf(((hi & 0x7Fu) * 256u + (lo & 0xE0u)) / 32u);
}

float CADIO1::ReadingOf(unsigned raw)
{
    return static_cast<float>(static_cast<double>(raw) * 0.009765625 * 13.4677 - 16.757975);
}

short CADIO1::ReadPt()
{
    Window();
    return static_cast<short>(io_.In(Port(kConverter)));
}

void CADIO1::WFirstJD(unsigned char value)
{
    Window();
    io_.Out(Port(kData0), value);
}

unsigned char CADIO1::write5741(unsigned char ctl, unsigned char strobe, unsigned char high)
{
    const auto x = static_cast<unsigned char>((ctl & 0x18) | ((strobe & 1) << 2) | (high & 3));
    Window();
    io_.Out(Port(kData0), x);
    return x;
}

void CADIO1::write5742(unsigned char bits)
{
    Window();
    const std::uint16_t port = Port(kData1);
    // For 0xB4 the port receives 0, 1, 3, 2.
    for (int shift = 0; shift < 8; shift += 2) io_.Out(port, static_cast<std::uint8_t>((bits >> shift) & 3));
}

unsigned char CADIO1::WriteJD10(const char* states, int count, unsigned char ctl)
{
    if (count <= 0) return ctl;
    // An entry past count reads as off, so a short array switches the remaining relays off rather
    // than leaving them as they were.
    const auto on = [&](int k) { return count > k && states[k] != 0; };
    const auto high = static_cast<unsigned char>((on(9) ? 2 : 0) | (on(8) ? 1 : 0));
    unsigned char low = 0;
    for (int k = 0; k < 8; ++k)
        if (on(k)) low = static_cast<unsigned char>(low | (1u << k));
    const auto c = static_cast<unsigned char>(ctl & 0x18);
    // The strobe rises only after all ten relay bits are out, then falls again. With entries 0 and
    // 9 on and ctl 0x18, B+0x00 gets 0x1A, B+0x01 gets 1, 0, 0, 0, then B+0x00 gets 0x1E and 0x1A.
    write5741(c, 0, high);
    write5742(low);
    write5741(c, 1, high);
    return write5741(c, 0, high);
}
