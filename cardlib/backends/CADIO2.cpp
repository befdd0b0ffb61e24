/*
 * Turns each card operation into a few byte writes or reads on numbered registers. The only state
 * kept here besides the port access is PortBase, from which every register address is computed
 * anew; settings live in the card and are not remembered. Several operations share a register, so
 * a later call can undo an earlier one: register 0 serves reset, start and stop, and register 2
 * serves the memory reset and the read mode. Acc_DataRead does not touch register 2, so switching
 * the read mode is left to the caller.
 */
#include "CADIO2.h"

#include "AdcPlatform.h"

namespace {
constexpr int kDefaultBase = 0x240;
// Registers 0 to 27, the last being the general-purpose lines.
constexpr std::uint32_t kRegisters = 28;
}  // namespace

CADIO2::CADIO2() : CADIO2(AdcPlatform::System().Ports()) {}
CADIO2::CADIO2(PortSpace& ports) : io_(ports) {}
CADIO2::~CADIO2() = default;

void CADIO2::AD_Set_Port(int port) { PortBase = port < 0 ? kDefaultBase : port; }

void CADIO2::Window() const { io_.Request(Reg(0), kRegisters); }

void CADIO2::AD_Reg_Write(unsigned char reg, unsigned char value)
{
    // Asks for this one port because reg may lie beyond the block that Window covers.
    io_.Request(Reg(reg), 1);
    io_.Out(Reg(reg), value);
}

void CADIO2::AD_Reg_Read(unsigned char reg, unsigned char* value)
{
    io_.Request(Reg(reg), 1);
    *value = io_.In(Reg(reg));
}

unsigned char CADIO2::Ad_Read_Acc(unsigned char reg)
{
    io_.Request(Reg(reg), 1);
    return io_.In(Reg(reg));
}

void CADIO2::AD_Card_Reset()
{
    Window();
    io_.Out(Reg(0), 2);
    io_.Out(Reg(0), 2);
    io_.Out(Reg(0), 0);
}

void CADIO2::AD_Mem_Reset()
{
    Window();
    io_.Out(Reg(2), 0x80);
    // Ending on 0 also leaves the read mode off, so AD_Acc_Read_Start has to come after a memory
    // reset, not before it.
    io_.Out(Reg(2), 0);
}

void CADIO2::AD_Sam_Start()
{
    Window();
    io_.Out(Reg(0), 1);
}

void CADIO2::AD_Sam_Stop()
{
    Window();
    io_.Out(Reg(0), 0);
}

void CADIO2::AD_TRIG_SEL(unsigned char mode)
{
    Window();
    io_.Out(Reg(1), mode);
}

void CADIO2::AD_Acc_Read_Start()
{
    Window();
    io_.Out(Reg(2), 1);
}

void CADIO2::AD_Acc_Read_Stop()
{
    Window();
    io_.Out(Reg(2), 0);
}

void CADIO2::AD_Set_Sam_Length(adc_ulong length)
{
    // A length of 999 goes out as 1000 (0x03E8): 0xE8, then 0x03. At 65535 the sum no longer fits
    // 16 bits and both registers receive 0.
    const adc_ulong v = length + 1u;
    Window();
    io_.Out(Reg(3), static_cast<std::uint8_t>(v));
    io_.Out(Reg(4), static_cast<std::uint8_t>(v >> 8));
}

void CADIO2::AD_Set_Acc_Count(adc_ulong count)
{
    Window();
    // Unlike the sample length, the count goes out as given, so 65536 arrives as 0.
    io_.Out(Reg(5), static_cast<std::uint8_t>(count));
    io_.Out(Reg(6), static_cast<std::uint8_t>(count >> 8));
}

void CADIO2::AD_Set_Syn_Divider(adc_ulong divider)
{
    Window();
    io_.Out(Reg(7), static_cast<std::uint8_t>(divider));
    io_.Out(Reg(8), static_cast<std::uint8_t>(divider >> 8));
    io_.Out(Reg(9), static_cast<std::uint8_t>(divider >> 16));
}

void CADIO2::AD_Set_Acc_Addr(adc_ulong address)
{
    Window();
    io_.Out(Reg(12), static_cast<std::uint8_t>(address));
    io_.Out(Reg(13), static_cast<std::uint8_t>(address >> 8));
}

void CADIO2::AD_Ref_Tem_Opt(unsigned char option)
{
    Window();
    io_.Out(Reg(10), option);
}

void CADIO2::AD_RefAdc_RefreshTime(unsigned char time)
{
    Window();
    io_.Out(Reg(14), time);
}

void CADIO2::AD_RefAdc_Load()
{
    Window();
    io_.Out(Reg(15), 1);
}

void CADIO2::AD_Read_Ref_tem(unsigned char* const bytes)
{
    Window();
    // Register 10 is also where AD_Ref_Tem_Opt puts its option, so this read replaces that
    // setting. The selector must be written before each read, as both bytes come through register
    // 0.
    io_.Out(Reg(10), 0);
    bytes[0] = io_.In(Reg(0));
    io_.Out(Reg(10), 2);
    bytes[1] = io_.In(Reg(0));
}

void CADIO2::AD_Ref_Tem_Read(adc_ulong* raw)
{
    Window();
    const adc_ulong low = io_.In(Reg(24));
    const adc_ulong high = io_.In(Reg(25));
    *raw = low + 256u * high;
}

unsigned char CADIO2::AD_Read_Acc_State()
{
    Window();
    return io_.In(Reg(11));
}

void CADIO2::AD_SET_LED(unsigned char value)
{
    Window();
    io_.Out(Reg(26), value);
}

unsigned char CADIO2::AD_READ_LED()
{
    Window();
    return io_.In(Reg(26));
}

void CADIO2::AD_SET_GPIO(unsigned char value)
{
    Window();
    io_.Out(Reg(27), value);
}

unsigned char CADIO2::AD_READ_GPIO()
{
    Window();
    return io_.In(Reg(27));
}

void CADIO2::Acc_DataRead(adc_ulong* data1, adc_ulong* data2, adc_long count)
{
    if (count <= 0 || !data1 || !data2) return;
    Window();
    const std::uint16_t addrLow = Reg(12), addrHigh = Reg(13), word1 = Reg(16), word2 = Reg(20);
    for (adc_long i = 0; i < count; ++i) {
        const auto index = static_cast<adc_ulong>(i);
        // The address is written for every point, so nothing relies on the card advancing it:
        // point 300 sends 0x2C, then 0x01. An address set earlier by AD_Set_Acc_Addr is lost.
        io_.Out(addrLow, static_cast<std::uint8_t>(index));
        io_.Out(addrHigh, static_cast<std::uint8_t>(index >> 8));
        adc_ulong w1 = 0, w2 = 0;
        // The lowest register holds the lowest byte: 0x78, 0x56, 0x34, 0x12 make 0x12345678.
        for (unsigned b = 0; b < 4; ++b)
            w1 |= adc_ulong{io_.In(static_cast<std::uint16_t>(word1 + b))} << (8 * b);
        for (unsigned b = 0; b < 4; ++b)
            w2 |= adc_ulong{io_.In(static_cast<std::uint16_t>(word2 + b))} << (8 * b);
        data1[i] = w1;
        data2[i] = w2;
    }
}
