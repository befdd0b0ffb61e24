#pragma once
/// \file
/// CADIO2: the ISA register card's backend. Register r of the card is I/O port
/// PortBase + r (a 16-bit port address); every access is one byte, values wider
/// than a byte go least significant byte first into consecutive registers, and
/// bits beyond the receiving registers are dropped. No member checks its
/// arguments, waits or reports a status.
///
/// Every member that touches a port throws AdcPortRefused (PortIo.h) when the
/// system refuses the access; the sequence ends at that access. Construction,
/// copying, AD_Set_Port and destruction touch no port.

#include "AdcTypes.h"
#include "PortIo.h"

/// The ISA register card's backend: its registers at the port base.
class ADC_CARD_API CADIO2 {
public:
    /// Port base 0x240, on the system's I/O ports.
    CADIO2();
    /// Port base 0x240, on a caller-owned port space that outlives the object.
    explicit CADIO2(PortSpace& ports);
    virtual ~CADIO2();

    /// A copy drives the same card on the same port space.
    CADIO2(const CADIO2&) = default;
    /// Takes the other object's port base and port space.
    CADIO2& operator=(const CADIO2&) = default;

    /// A negative port selects 0x240; any other value is taken as it is.
    void AD_Set_Port(int port);

    /// Writes `value` to register `reg` (asking for that one port).
    void AD_Reg_Write(unsigned char reg, unsigned char value);
    /// Reads register `reg` into `*value` (asking for that one port).
    void AD_Reg_Read(unsigned char reg, unsigned char* value);
    /// The byte register `reg` answers (asking for that one port).
    unsigned char Ad_Read_Acc(unsigned char reg);

    /// Writes 2, 2, 0 to register 0.
    void AD_Card_Reset();
    /// Writes 0x80, then 0, to register 2.
    void AD_Mem_Reset();
    /// Writes 1 to register 0: the acquisition starts.
    void AD_Sam_Start();
    /// Writes 0 to register 0: the acquisition stops.
    void AD_Sam_Stop();
    /// Writes the trigger `mode` to register 1.
    void AD_TRIG_SEL(unsigned char mode);
    /// Writes 1 to register 2: the accumulator memory is read from then on.
    void AD_Acc_Read_Start();
    /// Writes 0 to register 2.
    void AD_Acc_Read_Stop();
    /// Registers 3, 4 receive length + 1.
    void AD_Set_Sam_Length(adc_ulong length);
    /// Registers 5, 6 receive the low 16 bits of `count`.
    void AD_Set_Acc_Count(adc_ulong count);
    /// Registers 7, 8, 9 receive the low 24 bits of `divider`.
    void AD_Set_Syn_Divider(adc_ulong divider);
    /// Registers 12, 13 receive the low 16 bits of `address`.
    void AD_Set_Acc_Addr(adc_ulong address);
    /// Writes `option` to register 10.
    void AD_Ref_Tem_Opt(unsigned char option);
    /// Writes `time` to register 14.
    void AD_RefAdc_RefreshTime(unsigned char time);
    /// Writes 1 to register 15.
    void AD_RefAdc_Load();
    /// The two temperature bytes through register 0, chosen by register 10 (0, then
    /// 2); stores exactly bytes[0] and bytes[1] and leaves register 10 at 2.
    void AD_Read_Ref_tem(unsigned char* const bytes);
    /// The temperature word of registers 24 (low) and 25 (high); upper half zero.
    void AD_Ref_Tem_Read(adc_ulong* raw);
    /// 0 once the acquisition is over, nonzero while it runs.
    unsigned char AD_Read_Acc_State();
    /// Writes `value` to register 26, the LEDs.
    void AD_SET_LED(unsigned char value);
    /// Register 26, the LEDs.
    unsigned char AD_READ_LED();
    /// Writes `value` to register 27, the general-purpose lines.
    void AD_SET_GPIO(unsigned char value);
    /// Register 27, the general-purpose lines.
    unsigned char AD_READ_GPIO();

    /// Reads points 0 .. count-1 (ten port accesses each) into data1[i] and
    /// data2[i]; both arrays must hold count words. A count below 1, or a null
    /// array, touches neither the card nor the arrays. Indices above 65535 wrap in the card's
    /// 16-bit address.
    void Acc_DataRead(adc_ulong* data1, adc_ulong* data2, adc_long count);

    /// The port base the registers lie at.
    int PortBase = 0x240;

private:
    std::uint16_t Reg(unsigned r) const
    {
        return static_cast<std::uint16_t>(static_cast<unsigned>(PortBase) + r);
    }
    void Window() const;

    PortIo io_;
};
