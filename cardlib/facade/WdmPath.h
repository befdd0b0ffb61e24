#pragma once
// The facade's path for the WDM card (card type 303 and every code other than
// the two port cards), over CADIO: every step is a device request whose status
// the path tests in turn; the first failure ends the operation with its code,
// and the requests before it have reached the card.

#include "CardPath.h"

class CADC::WdmPath final : public CADC::Path {
public:
    void* Create(AdcPlatform& platform) const override;
    void Destroy(void* backend) const override;
    int Bits() const override { return 12; }

    int Config(CADC& adc, char trigmode, int port) const override;
    int Start(CADC& adc, char trigmode, adc_long acqlen, adc_long acqnum, int port) const override;
    int Stop(CADC& adc) const override;
    int StopAll(CADC& adc) const override;
    int IsAcqOver(CADC& adc) const override;
    int DataRead(CADC& adc, adc_ulong* data1, adc_ulong* data2) const override;
    int ReadTem(CADC& adc, float& tem, int kind) const override;

    int WriteLSwitch(CADC& adc, unsigned char value) const override;
    int ReadLSwitch(CADC& adc, unsigned char& value) const override;
    int WriteKey(CADC& adc, unsigned char value) const override;
    int ReadKey(CADC& adc, unsigned char& value) const override;
    int WritePwrMon(CADC& adc, unsigned char value) const override;
    int ReadPwrMon(CADC& adc, unsigned char& value) const override;
    int WriteLED(CADC& adc, unsigned short value) const override;
    int ReadLED(CADC& adc, unsigned short& value) const override;
    int WriteRelay(CADC& adc, adc_ulong value) const override;
    int ReadRelay(CADC& adc, adc_ulong& value) const override;
    int IsLSwitchSuccess(CADC& adc, int flag) const override;
    int IsLSwitchReady(CADC& adc) const override;
};
