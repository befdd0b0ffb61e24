#pragma once
// The facade's path for the legacy port card (card type 301), over CADIO1. The
// backend reports nothing; each sequence runs guarded, and a refused port access
// ends it with the operation's code. The card applies its own limits to length
// and count, and only its DataRead stops it.

#include "CardPath.h"

class CADC::LegacyPath final : public CADC::Path {
public:
    void* Create(AdcPlatform& platform) const override;
    void Destroy(void* backend) const override;
    int Bits() const override { return 8; }

    int Config(CADC& adc, char trigmode, int port) const override;
    int Start(CADC& adc, char trigmode, adc_long acqlen, adc_long acqnum, int port) const override;
    int Stop(CADC& adc) const override;
    int StopAll(CADC& adc) const override;
    int IsAcqOver(CADC& adc) const override;
    int DataRead(CADC& adc, adc_ulong* data1, adc_ulong* data2) const override;
    int ReadTem(CADC& adc, float& tem, int kind) const override;

private:
    // The first steps of a configuration and of a start; to be run guarded.
    static void Init(CADC& adc, char trigmode, int port);
};
