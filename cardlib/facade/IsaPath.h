#pragma once
// The facade's path for the ISA register card (card type 302), over CADIO2. The
// backend reports nothing; each sequence runs guarded, and a refused port access
// ends it with the operation's code.

#include "CardPath.h"

class CADC::IsaPath final : public CADC::Path {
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
};
