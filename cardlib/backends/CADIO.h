#pragma once
/// \file
/// CADIO: the WDM card's backend. Every operation is one synchronous control
/// request to the card driver through the device-access seam, and returns a device
/// status code:
///   0   success
///   201 the read buffer could not be allocated, or there is no array to read
///       into (Acc_DataRead)
///   202 no device: the card was not found or could not be opened; nothing sent
///   203 the data read from the device failed, or delivered fewer bytes than
///       asked for (Acc_DataRead)
///   204 the control request failed; for a request that reads a value, also when
///       the driver's answer stops short of the bytes the operation uses: 1 of the
///       state poll's 10, 2 of the temperature's 4, all of the others' (an answer
///       carrying those keeps the caller's preset in the bytes it did not answer)

#include "AdcCodes.h"
#include "AdcTypes.h"
#include "DeviceAccess.h"

/// The card's device interface class {3D79E867-86AA-4371-9E52-41AE8EC5A177}.
inline constexpr AdcGuid kAdcCardInterface = {
    0x3D79E867, 0x86AA, 0x4371, {0x9E, 0x52, 0x41, 0xAE, 0x8E, 0xC5, 0xA1, 0x77}};

/// The WDM card's backend: one control request to the card driver per operation.
class ADC_CARD_API CADIO {
public:
    /// Finds and opens the first present card on the system's platform; no card
    /// leaves the object without a device, and every operation then answers 202.
    CADIO();
    /// The same, through a caller-owned device access that outlives the object.
    explicit CADIO(DeviceAccess& access);
    virtual ~CADIO();

    CADIO(const CADIO&) = delete;
    CADIO& operator=(const CADIO&) = delete;

    /// Starts an acquisition.
    int AD_Sam_Start();
    /// Stops the acquisition.
    int AD_Sam_Stop();
    /// Selects the external trigger (nonzero) or the internal one (0).
    int AD_TRIG_SEL(unsigned char value);
    /// Sets the sample length in points.
    int AD_Set_Sam_Length(adc_ulong value);
    /// Sets the number of accumulations.
    int AD_Set_Acc_Count(adc_ulong value);
    /// Sets the synchronisation clock divider.
    int AD_Set_Syn_Divider(adc_ulong value);
    /// Switches the temperature reference on (nonzero) or off (0).
    int AD_Ref_Tem_Opt(unsigned char value);
    /// Polls the accumulator state into `state` (AdcControl::AccStateBytes bytes); byte 0 is nonzero while it
    /// runs.
    int AD_Read_Acc_State(unsigned char* state);
    /// Sets the accumulator read address.
    int AD_Set_Acc_Addr(adc_ulong value);
    /// Sets the temperature converter's refresh time.
    int AD_RefAdc_RefreshTime(unsigned char value);
    /// Loads the temperature converter's settings.
    int AD_RefAdc_Load();
    /// Reads the temperature word into `raw`.
    int AD_Ref_Tem_Read(adc_ulong* raw);
    /// Reads the optical switch's status byte.
    int AD_Read_LSwitch(unsigned char* value);
    /// Sets the optical switch.
    int AD_Write_LSwitch(unsigned char value);
    /// Reads the power-monitor line.
    int AD_Read_PwrMon(unsigned char* value);
    /// Sets the LEDs.
    int AD_Write_LED(unsigned short value);
    /// Sets the relays.
    int AD_Write_Relay(adc_ulong value);
    /// Reads the key line.
    int AD_Read_Key(unsigned char* value);
    /// Reads the LEDs back.
    int AD_Read_LED(unsigned short* value);
    /// Reads the relays back into the low three bytes of `value`.
    int AD_Read_Relay(adc_ulong* value);
    /// Sets the key line.
    int AD_Write_Key(unsigned char value);
    /// Sets the power-monitor line.
    int AD_Write_PwrMon(unsigned char value);

    /// Reads `count` 8-byte records with one device read and splits them into
    /// data1[i] (word 0) and data2[i] (word 1); both arrays hold at least `count`
    /// values. The read buffer lives on between calls and grows only, so repeating
    /// a read of the same length allocates nothing. A count below 1 reads and
    /// copies nothing (0); a count above kMaxReadRecords, or a null array, answers
    /// 201 without reading. A read that delivers other than count records answers
    /// 203, the arrays untouched: the card had no such acquisition to give (on the
    /// simulated card: none has ended since the last start).
    int Acc_DataRead(adc_ulong* data1, adc_ulong* data2, adc_long count);

    /// The most records one Acc_DataRead takes: far above any card's memory.
    static constexpr adc_long kMaxReadRecords = 1 << 20;

private:
    void* GetDeviceViaInterface(const AdcGuid* guid, unsigned long index);
    int Send(std::uint32_t code, const void* in, std::uint32_t inLength);
    int SendValue(std::uint32_t code, adc_ulong value, std::uint32_t bytes);
    int Fetch(std::uint32_t code, std::uint32_t outLength, adc_ulong& value, std::uint32_t valueBytes);
    // Reads a value of its own width; `*value` changes only on success.
    template <class T>
    int FetchInto(std::uint32_t code, T* value);

    int ReadBufferWords = 0;
    std::uint64_t* ReadBuffer = nullptr;
    void* Device = nullptr;

    DeviceAccess* access_;
};
