/*
 * Runs the card's operations over a CADIO2 backend, with the port accesses inside Guarded so that
 * a refused one becomes a status code. Start sends the settings, stores the clamped length that
 * DataRead later passes on, and sets Running once the whole sequence went through. Stop and
 * StopAll act on that flag and clear it, while DataRead asks the card itself whether the
 * acquisition has ended.
 */
#include "IsaPath.h"

#include <algorithm>
#include <new>

#include "AdcCodes.h"
#include "AdcPlatform.h"
#include "CardKind.h"
#include "CADIO2.h"
#include "PortGuard.h"
#include "Temperature.h"

using adccard::Guarded;

namespace {
CADIO2& Card(void* backend) { return *static_cast<CADIO2*>(backend); }
}  // namespace

void* CADC::IsaPath::Create(AdcPlatform& platform) const
{
    return new (std::nothrow) CADIO2(platform.Ports());
}

void CADC::IsaPath::Destroy(void* backend) const { delete static_cast<CADIO2*>(backend); }

int CADC::IsaPath::Config(CADC& adc, char trigmode, int port) const
{
    CADIO2& io = Card(adc.ADIO);
    // Only the card is set up here: AdPort and AdTrigmode are stored by Start, not by a
    // configuration.
    const bool done = Guarded([&] {
        io.AD_Set_Port(port);
        io.AD_TRIG_SEL(static_cast<unsigned char>(trigmode));
        io.AD_RefAdc_RefreshTime(adc.RefreshTime);
        io.AD_Ref_Tem_Opt(1);
    });
    return done ? kAdcOk : kAdcStartFailed;
}

int CADC::IsaPath::Start(CADC& adc, char trigmode, adc_long acqlen, adc_long acqnum, int port) const
{
    CADIO2& io = Card(adc.ADIO);
    // Cleared before the first port access, so that after a start refused halfway Stop returns
    // kAdcOk without touching the card.
    adc.Running = 0;
    const bool done = Guarded([&] {
        io.AD_Set_Port(port);
        io.AD_TRIG_SEL(static_cast<unsigned char>(trigmode));
        adc.AdPort = port;
        adc.AdTrigmode = trigmode;
        // Unlike the WDM card, this one runs exactly the count it is sent.
        const adccard::CardKind& kind = adccard::CardKindOf(kAdcIsaCard);
        // Both values are clamped before they are narrowed and sent: a length of 50 becomes 128
        // and 20000 becomes 16300; a count of 0 becomes 1.
        const auto length = static_cast<adc_long>(kind.length.Clamp(acqlen));
        const auto count = static_cast<adc_long>(kind.accumulations.Clamp(acqnum));
        io.AD_Set_Sam_Length(static_cast<adc_ulong>(length));
        io.AD_Set_Acc_Count(static_cast<adc_ulong>(count));
        adc.AdAcqlen = length;
        adc.AdAcqnum = count;
        io.AD_Set_Syn_Divider(1);
        io.AD_RefAdc_RefreshTime(adc.RefreshTime);
        io.AD_Ref_Tem_Opt(1);
        io.AD_Sam_Start();
    });
    if (!done) return kAdcStartFailed;
    adc.Running = 1;
    return kAdcOk;
}

int CADC::IsaPath::Stop(CADC& adc) const
{
    if (!adc.Running) return kAdcOk;
    CADIO2& io = Card(adc.ADIO);
    // A refused stop leaves Running set, so a later Stop tries again.
    if (!Guarded([&] { io.AD_Sam_Stop(); })) return kAdcStopFailed;
    adc.Running = 0;
    return kAdcOk;
}

int CADC::IsaPath::StopAll(CADC& adc) const
{
    CADIO2& io = Card(adc.ADIO);
    const bool done = Guarded([&] {
        // The sensor is switched off even when no acquisition runs. A refusal here skips the stop
        // below and keeps Running.
        io.AD_Ref_Tem_Opt(0);
        if (adc.Running) io.AD_Sam_Stop();
    });
    if (!done) return kAdcStopFailed;
    adc.Running = 0;
    return kAdcOk;
}

int CADC::IsaPath::IsAcqOver(CADC& adc) const
{
    // A refused poll answers "not over", as a failed request does on the WDM card.
    CADIO2& io = Card(adc.ADIO);
    unsigned char state = 1;
    if (!Guarded([&] { state = io.AD_Read_Acc_State(); })) return 0;
    return state == 0 ? 1 : 0;
}

// The card's memory holds an acquisition only once the card has ended it: while
// one runs, the points there are an earlier acquisition's.
int CADC::IsaPath::DataRead(CADC& adc, adc_ulong* data1, adc_ulong* data2) const
{
    CADIO2& io = Card(adc.ADIO);
    bool over = false;
    const bool done = Guarded([&] {
        over = io.AD_Read_Acc_State() == 0;
        if (over) io.Acc_DataRead(data1, data2, adc.AdAcqlen);
    });
    // Both flags are needed: a refusal during the copy comes after over has turned true, and only
    // done tells of it.
    return done && over ? kAdcOk : kAdcReadFailed;
}

int CADC::IsaPath::ReadTem(CADC& adc, float& tem, int kind) const
{
    CADIO2& io = Card(adc.ADIO);
    adc_ulong raw = 0;
    const bool done = Guarded([&] {
        io.AD_RefAdc_Load();
        io.AD_Ref_Tem_Read(&raw);
    });
    if (!done) return kAdcNoTemperature;
    return adccard::ConvertTemperature(raw, kind, tem);
}
