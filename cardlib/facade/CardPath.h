#pragma once
// One kind of card's sequences of the facade. CADC chooses its path once, where
// the card type is set, and every member hands over to it; a path keeps no
// state of its own, so one constant object of each kind serves every CADC.
// A path is called only while the CADC holds a backend object of the path's
// own class (created by Create).

#include "CADC.h"

class AdcPlatform;

class CADC::Path {
public:
    // The backend object of this card kind, or null when it cannot be allocated.
    virtual void* Create(AdcPlatform& platform) const = 0;
    virtual void Destroy(void* backend) const = 0;
    // The converter's resolution in bits.
    virtual int Bits() const = 0;

    virtual int Config(CADC& adc, char trigmode, int port) const = 0;
    virtual int Start(CADC& adc, char trigmode, adc_long acqlen, adc_long acqnum, int port) const = 0;
    virtual int Stop(CADC& adc) const = 0;
    virtual int StopAll(CADC& adc) const = 0;
    virtual int IsAcqOver(CADC& adc) const = 0;
    // Only while an acquisition is running.
    virtual int DataRead(CADC& adc, adc_ulong* data1, adc_ulong* data2) const = 0;
    virtual int ReadTem(CADC& adc, float& tem, int kind) const = 0;

    // The peripheral lines. A card without them answers "not available" (105)
    // and the two questions "no", touching nothing.
    virtual int WriteLSwitch(CADC& adc, unsigned char value) const;
    virtual int ReadLSwitch(CADC& adc, unsigned char& value) const;
    virtual int WriteKey(CADC& adc, unsigned char value) const;
    virtual int ReadKey(CADC& adc, unsigned char& value) const;
    virtual int WritePwrMon(CADC& adc, unsigned char value) const;
    virtual int ReadPwrMon(CADC& adc, unsigned char& value) const;
    virtual int WriteLED(CADC& adc, unsigned short value) const;
    virtual int ReadLED(CADC& adc, unsigned short& value) const;
    virtual int WriteRelay(CADC& adc, adc_ulong value) const;
    virtual int ReadRelay(CADC& adc, adc_ulong& value) const;
    virtual int IsLSwitchSuccess(CADC& adc, int flag) const;
    virtual int IsLSwitchReady(CADC& adc) const;

protected:
    constexpr Path() = default;
    ~Path() = default;
};
