/*
 * Runs the card's operations as requests to a CADIO backend and ends a sequence at the first one
 * that fails, with the operation's own code. Start stores the clamped length that DataRead later
 * asks for and sets Running once the start is accepted; Stop and StopAll act on that flag and
 * clear it. The port argument of Config and Start is ignored.
 */
#include "WdmPath.h"

#include <algorithm>
#include <new>

#include "AdcCodes.h"
#include "AdcPlatform.h"
#include "CardKind.h"
#include "CADIO.h"
#include "Temperature.h"

namespace {

CADIO& Card(void* backend) { return *static_cast<CADIO*>(backend); }

// A peripheral line's request: any failure, the card's absence included, is
// "not available".
int Line(int deviceStatus) { return deviceStatus != 0 ? kAdcStopFailed : kAdcOk; }

}  // namespace

void* CADC::WdmPath::Create(AdcPlatform& platform) const
{
    return new (std::nothrow) CADIO(platform.Device());
}

void CADC::WdmPath::Destroy(void* backend) const { delete static_cast<CADIO*>(backend); }

int CADC::WdmPath::Config(CADC& adc, char trigmode, int) const
{
    CADIO& io = Card(adc.ADIO);
    if (io.AD_TRIG_SEL(static_cast<unsigned char>(trigmode)) != 0) return kAdcStartFailed;
    if (io.AD_RefAdc_RefreshTime(adc.RefreshTime) != 0) return kAdcStartFailed;
    if (io.AD_Ref_Tem_Opt(1) != 0) return kAdcStartFailed;
    if (io.AD_Set_Syn_Divider(1) != 0) return kAdcStartFailed;
    return kAdcOk;
}

int CADC::WdmPath::Start(CADC& adc, char trigmode, adc_long acqlen, adc_long acqnum, int) const
{
    CADIO& io = Card(adc.ADIO);
    // Cleared first, so that after a start that fails at a later step Stop returns kAdcOk without
    // sending a request.
    adc.Running = 0;
    if (io.AD_TRIG_SEL(static_cast<unsigned char>(trigmode)) != 0) return kAdcStartFailed;
    adc.AdTrigmode = trigmode;

    const adccard::CardKind& kind = adccard::CardKindOf(kAdcWdmCard);
    acqlen = static_cast<adc_long>(kind.length.Clamp(acqlen));
    // Clamping before the subtraction keeps n between 0 and 65534: a request for 0 becomes 1 and
    // sends 0, one for 70000 becomes 65535 and sends 65534.
    acqnum = static_cast<adc_long>(kind.accumulations.Clamp(acqnum));
    // The card runs one accumulation more than it is told.
    const adc_long n = acqnum - 1;
    if (io.AD_Set_Sam_Length(static_cast<adc_ulong>(acqlen)) != 0) return kAdcStartFailed;
    if (io.AD_Set_Acc_Count(static_cast<adc_ulong>(n)) != 0) return kAdcStartFailed;
    // These change only after both requests succeeded, so a refused length or count leaves the
    // earlier pair. AdAcqnum keeps the number sent, 99 for a request of 100.
    adc.AdAcqlen = acqlen;
    adc.AdAcqnum = n;

    if (io.AD_Sam_Start() != 0) return kAdcStartFailed;
    adc.Running = 1;
    return kAdcOk;
}

int CADC::WdmPath::Stop(CADC& adc) const
{
    if (!adc.Running) return kAdcOk;
    // Running stays set when the stop fails, so a later Stop sends the request again.
    if (Card(adc.ADIO).AD_Sam_Stop() != 0) return kAdcStopFailed;
    adc.Running = 0;
    return kAdcOk;
}

int CADC::WdmPath::StopAll(CADC& adc) const
{
    CADIO& io = Card(adc.ADIO);
    // The sensor is switched off even with no acquisition running; if that fails, the stop below
    // is not sent and Running is kept.
    if (io.AD_Ref_Tem_Opt(0) != 0) return kAdcStopFailed;
    if (adc.Running && io.AD_Sam_Stop() != 0) return kAdcStopFailed;
    adc.Running = 0;
    return kAdcOk;
}

int CADC::WdmPath::IsAcqOver(CADC& adc) const
{
    unsigned char state = 0;
    if (Card(adc.ADIO).AD_Read_Acc_State(&state) != 0) return 0;
    // Bit 0 alone tells of a running acquisition: 0x02 counts as over, 0x03 does not.
    return (state & 0x01) ? 0 : 1;
}

int CADC::WdmPath::DataRead(CADC& adc, adc_ulong* data1, adc_ulong* data2) const
{
    return Card(adc.ADIO).Acc_DataRead(data1, data2, adc.AdAcqlen) != 0 ? kAdcReadFailed : kAdcOk;
}

int CADC::WdmPath::ReadTem(CADC& adc, float& tem, int kind) const
{
    CADIO& io = Card(adc.ADIO);
    if (io.AD_RefAdc_Load() != 0) return kAdcNoTemperature;
    adc_ulong raw = 0;
    if (io.AD_Ref_Tem_Read(&raw) != 0) return kAdcNoTemperature;
    return adccard::ConvertTemperature(raw, kind, tem);
}

int CADC::WdmPath::WriteLSwitch(CADC& adc, unsigned char value) const
{
    return Line(Card(adc.ADIO).AD_Write_LSwitch(value));
}

int CADC::WdmPath::ReadLSwitch(CADC& adc, unsigned char& value) const
{
    return Line(Card(adc.ADIO).AD_Read_LSwitch(&value));
}

int CADC::WdmPath::WriteKey(CADC& adc, unsigned char value) const
{
    return Line(Card(adc.ADIO).AD_Write_Key(value));
}

int CADC::WdmPath::ReadKey(CADC& adc, unsigned char& value) const
{
    return Line(Card(adc.ADIO).AD_Read_Key(&value));
}

int CADC::WdmPath::WritePwrMon(CADC& adc, unsigned char value) const
{
    return Line(Card(adc.ADIO).AD_Write_PwrMon(value));
}

int CADC::WdmPath::ReadPwrMon(CADC& adc, unsigned char& value) const
{
    return Line(Card(adc.ADIO).AD_Read_PwrMon(&value));
}

int CADC::WdmPath::WriteLED(CADC& adc, unsigned short value) const
{
    return Line(Card(adc.ADIO).AD_Write_LED(value));
}

int CADC::WdmPath::ReadLED(CADC& adc, unsigned short& value) const
{
    return Line(Card(adc.ADIO).AD_Read_LED(&value));
}

int CADC::WdmPath::WriteRelay(CADC& adc, adc_ulong value) const
{
    return Line(Card(adc.ADIO).AD_Write_Relay(value));
}

int CADC::WdmPath::ReadRelay(CADC& adc, adc_ulong& value) const
{
    return Line(Card(adc.ADIO).AD_Read_Relay(&value));
}

int CADC::WdmPath::IsLSwitchSuccess(CADC& adc, int flag) const
{
    unsigned char status = 0x40;
    if (Card(adc.ADIO).AD_Read_LSwitch(&status) != 0) return 0;
    // Bit 7 rules success out whatever flag is; a nonzero flag also demands bit 5. So 0x00
    // succeeds with flag 0 but not with flag 1, and 0x20 succeeds with both.
    if (status & 0x80) return 0;
    if (flag && !(status & 0x20)) return 0;
    return 1;
}

int CADC::WdmPath::IsLSwitchReady(CADC& adc) const
{
    unsigned char status = 0;
    if (Card(adc.ADIO).AD_Read_LSwitch(&status) != 0) return 0;
    // A set bit 6 means not ready; a failed request gives the same answer.
    return (status & 0x40) ? 0 : 1;
}
