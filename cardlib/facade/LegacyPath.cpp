#include "LegacyPath.h"

#include <new>

#include "AdcCodes.h"
#include "AdcPlatform.h"
#include "CADIO1.h"
#include "PortGuard.h"

using adccard::Guarded;

namespace {
CADIO1& Card(void* backend) { return *static_cast<CADIO1*>(backend); }
}  // namespace

void* CADC::LegacyPath::Create(AdcPlatform& platform) const
{
    return new (std::nothrow) CADIO1(platform.Ports());
}

void CADC::LegacyPath::Destroy(void* backend) const { delete static_cast<CADIO1*>(backend); }

void CADC::LegacyPath::Init(CADC& adc, char trigmode, int port)
{
    CADIO1& io = Card(adc.ADIO);
    io.SysInit(port);
    adc.AdPort = port;
    io.SetTrigMode(trigmode);
    adc.AdTrigmode = trigmode;
}

int CADC::LegacyPath::Config(CADC& adc, char trigmode, int port) const
{
    return Guarded([&] { Init(adc, trigmode, port); }) ? kAdcOk : kAdcStartFailed;
}

int CADC::LegacyPath::Start(CADC& adc, char trigmode, adc_long acqlen, adc_long acqnum, int port) const
{
    CADIO1& io = Card(adc.ADIO);
    // The fields keep what was asked, unclamped.
    const bool done = Guarded([&] {
        Init(adc, trigmode, port);
        io.AcqStart(acqlen, acqnum);
        adc.AdAcqlen = acqlen;
        adc.AdAcqnum = acqnum;
    });
    if (!done) return kAdcStartFailed;
    adc.Running = 1;
    return kAdcOk;
}

// Nothing stops the legacy card from here; its DataRead stops it.
int CADC::LegacyPath::Stop(CADC&) const { return kAdcOk; }

int CADC::LegacyPath::StopAll(CADC&) const { return kAdcOk; }

int CADC::LegacyPath::IsAcqOver(CADC& adc) const
{
    if (!adc.Running) return 1;
    // A refused poll answers "not over", as a failed request does on the WDM card.
    CADIO1& io = Card(adc.ADIO);
    int over = 0;
    if (!Guarded([&] { over = io.IsAcqOver(); })) return 0;
    return over != 0 ? 1 : 0;
}

int CADC::LegacyPath::DataRead(CADC& adc, adc_ulong* data1, adc_ulong* data2) const
{
    CADIO1& io = Card(adc.ADIO);
    return Guarded([&] { adc.RealAcqNum = io.DataRead(data1, data2, adc.AdAcqlen); }) ? kAdcOk
                                                                                      : kAdcReadFailed;
}

int CADC::LegacyPath::ReadTem(CADC& adc, float& tem, int kind) const
{
    // The legacy card serves the PT100 only, and converts the reading itself.
    if (kind != kAdcPt100) return kAdcNoTemperature;
    CADIO1& io = Card(adc.ADIO);
    float celsius = 0;
    if (!Guarded([&] { celsius = io.ReadWD(); })) return kAdcNoTemperature;
    tem = celsius;
    return kAdcOk;
}
