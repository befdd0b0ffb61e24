#pragma once
/// \file
/// CADC: the facade through which a measuring application drives one acquisition
/// card. Card type code 301 selects the legacy port card, 302 the ISA register
/// card, every other value the WDM card behind its kernel driver.
///
/// Every operation returns a status code; nothing is thrown:
///   0   success
///   101 no acquisition is running (DataRead)
///   102 temperature not available (ReadTem)
///   103 configuring or starting failed (ADConfig, ADStart)
///   104 reading the acquisition data failed (DataRead)
///   105 stopping failed; for the peripheral lines also: not available on this card
///   106 no backend object yet (call ADConfig or ADStart first)
/// IsAcqOver, IsLSwitchSuccess and IsLSwitchReady answer 1 or 0, or 106.
/// When ADConfig or ADStart answer 103 because the WDM card could not be found or
/// opened (another program holding it, say), the platform's device access tells
/// the thread that called why: platform.Device().LastFailure() (DeviceAccess.h).
///
/// One object is used by one thread at a time; nothing runs in the background.

#include "AdcCodes.h"
#include "AdcTypes.h"

class AdcPlatform;

/// One acquisition card, driven through the card kind's backend; every operation answers a status code.
class ADC_CARD_API CADC {
public:
    /// The argument is not used: every object starts on card type 303 with no
    /// backend object, on the system's platform.
    CADC(int adctype = kAdcWdmCard);
    /// The same, on a caller-owned platform that outlives the object.
    explicit CADC(AdcPlatform& platform, int adctype = kAdcWdmCard);
    ~CADC();

    CADC(const CADC&) = delete;
    CADC& operator=(const CADC&) = delete;

    /// Selects the card kind `adctype`, creating its backend object (another kind
    /// replaces it), and configures the trigger `trigmode` (and, on a port card, the
    /// port base `port`). 0, 103, or 106 when no backend object could be made.
    int ADConfig(char trigmode, int port, int adctype);
    /// Selects the card kind as ADConfig does and starts an acquisition of `acqlen`
    /// points accumulated `acqnum` times. 0, 103 or 106.
    ///
    /// A length or an accumulation count outside the card kind's range is clamped
    /// into it, without a word: the ranges are CardKindOf(adctype).length and
    /// .accumulations (CardKind.h). GetAdAcqlen then gives the length in effect,
    /// PointsDelivered what DataRead delivers and AccumulationsRun what each point
    /// holds.
    int ADStart(char trigmode, adc_long acqlen, adc_long acqnum, int port, int adctype);
    /// Stops the running acquisition (none running: nothing to do). 0, 105 or 106.
    int ADStop();
    /// Stops the acquisition and leaves the card idle (the WDM card's temperature
    /// reference off too). 0, 105 or 106.
    int ADStopAll();
    /// 1 when the acquisition has ended (on card 301 also when none runs), 0 while it
    /// runs or when the card could not be asked; 106 without a backend object.
    int IsAcqOver();
    /// Fills GetAdAcqlen() values into each array (on card 301: as many as the card
    /// delivers, see GetRealAcqNum). It may be called at any time while running is
    /// set, but only an acquisition that has ended gives data, never an earlier
    /// one's records: on the WDM card the driver has no records of this start until
    /// it ends, and a read that delivers fewer than asked for answers 104 with the
    /// arrays untouched; the ISA card (302) is asked its state first and answers
    /// 104 while it runs. The legacy card (301) stops its acquisition and delivers
    /// what its memory holds. A null array answers 104.
    int DataRead(adc_ulong* data1, adc_ulong* data2);

    /// The points per array the last DataRead on card 301 delivered (0 before).
    adc_long GetRealAcqNum();
    /// The trigger mode of the last ADStart.
    char GetAdTrigmode();
    /// The length the last ADStart recorded: as the card runs it on cards 302 and
    /// 303, as asked on card 301.
    adc_long GetAdAcqlen();
    /// The accumulation count the last ADStart recorded: the count sent to card 303
    /// (one less than it runs), the count card 302 runs, as asked on card 301.
    adc_long GetAdAcqnum();
    /// The converter's resolution in bits on the selected card kind.
    int GetADCBit();

    /// Temperature in degrees Celsius from sensor kind 201 (PT100), 202 (analog
    /// chip) or 203 (TSic 506). On any result but 0, `tem` is left unchanged.
    int ReadTem(float& tem, int kind);

    /// \name Peripheral lines
    /// WDM card only (105 on cards 301 and 302).
    ///@{

    /// Sets the optical switch.
    int WriteLSwitch(unsigned char value);
    /// Reads the optical switch's status byte into `value`.
    int ReadLSwitch(unsigned char& value);
    /// Sets the key line.
    int WriteKey(unsigned char value);
    /// Reads the key line into `value`.
    int ReadKey(unsigned char& value);
    /// Sets the power-monitor line.
    int WritePwrMon(unsigned char value);
    /// Reads the power-monitor line into `value`.
    int ReadPwrMon(unsigned char& value);
    /// Sets the LEDs.
    int WriteLED(unsigned short value);
    /// Reads the LEDs back into `value`.
    int ReadLED(unsigned short& value);
    /// Sets the relays.
    int WriteRelay(adc_ulong value);
    /// Fills the low three bytes of `value`; its top byte is left as it was.
    int ReadRelay(adc_ulong& value);
    /// 1 when the optical switch's status byte shows no fault (bit 0x80 clear) and,
    /// with `flag` nonzero, bit 0x20 set; else 0, also when it could not be read;
    /// or 106.
    int IsLSwitchSuccess(int flag);
    /// 1 when the optical switch's status byte shows it ready (bit 0x40 clear), else
    /// 0, also when it could not be read; or 106.
    int IsLSwitchReady();
    ///@}

private:
    // The sequences of one card kind (CardPath.h), chosen where the card type is set.
    class Path;
    class WdmPath;
    class IsaPath;
    class LegacyPath;
    static const Path& PathFor(int adctype);

    void SetAdcType(int adctype);

    void* ADIO = nullptr;
    int AdcType = kAdcWdmCard;
    int AdPort = 576;
    unsigned char RefreshTime = 200;
    adc_long AdAcqlen = 0;
    adc_long AdAcqnum = 0;
    char AdTrigmode = 0;
    int Running = 0;
    adc_long RealAcqNum = 0;

    AdcPlatform* platform_;
    const Path* path_;
};
