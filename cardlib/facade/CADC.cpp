#include "CADC.h"

#include <algorithm>
#include <new>

#include "AdcPlatform.h"
#include "CADIO.h"

namespace {
CADIO* Wdm(void* backend) { return static_cast<CADIO*>(backend); }
}  // namespace

CADC::CADC(int) : platform_(&AdcPlatform::System()) {}

CADC::CADC(AdcPlatform& platform, int) : platform_(&platform) {}

CADC::~CADC()
{
    if (ADIO) DestroyBackend();
}

void* CADC::CreateBackend()
{
    if (IsPortCard(AdcType)) return CreatePortBackend();
    return new (std::nothrow) CADIO(platform_->Device());
}

void CADC::DestroyBackend()
{
    if (IsPortCard(AdcType))
        DestroyPortBackend();
    else
        delete Wdm(ADIO);
    ADIO = nullptr;
}

void CADC::SetAdcType(int adctype)
{
    if (ADIO && adctype == AdcType) return;
    if (ADIO) DestroyBackend();
    AdcType = adctype;
    ADIO = CreateBackend();
}

int CADC::ADConfig(char trigmode, int port, int adctype)
{
    SetAdcType(adctype);
    if (!ADIO) return 106;
    if (IsPortCard(AdcType)) return PortConfig(trigmode, port);

    CADIO* io = Wdm(ADIO);
    if (io->AD_TRIG_SEL(static_cast<unsigned char>(trigmode)) != 0) return 103;
    if (io->AD_RefAdc_RefreshTime(RefreshTime) != 0) return 103;
    if (io->AD_Ref_Tem_Opt(1) != 0) return 103;
    if (io->AD_Set_Syn_Divider(1) != 0) return 103;
    return 0;
}

int CADC::ADStart(char trigmode, adc_long acqlen, adc_long acqnum, int port, int adctype)
{
    SetAdcType(adctype);
    if (!ADIO) return 106;
    if (IsPortCard(AdcType)) return PortStart(trigmode, acqlen, acqnum, port);

    CADIO* io = Wdm(ADIO);
    Running = 0;
    if (io->AD_TRIG_SEL(static_cast<unsigned char>(trigmode)) != 0) return 103;
    AdTrigmode = trigmode;

    acqlen = std::clamp<adc_long>(acqlen, 128, 16300);
    acqnum = std::clamp<adc_long>(acqnum, 1, 65535);
    // The card runs one accumulation more than it is told.
    const adc_long n = acqnum - 1;
    if (io->AD_Set_Sam_Length(static_cast<adc_ulong>(acqlen)) != 0) return 103;
    if (io->AD_Set_Acc_Count(static_cast<adc_ulong>(n)) != 0) return 103;
    AdAcqlen = acqlen;
    AdAcqnum = n;

    if (io->AD_Sam_Start() != 0) return 103;
    Running = 1;
    return 0;
}

int CADC::ADStop()
{
    if (!ADIO) return 106;
    if (IsPortCard(AdcType)) return PortStop();

    if (!Running) return 0;
    if (Wdm(ADIO)->AD_Sam_Stop() != 0) return 105;
    Running = 0;
    return 0;
}

int CADC::ADStopAll()
{
    if (!ADIO) return 106;
    if (IsPortCard(AdcType)) return PortStopAll();

    CADIO* io = Wdm(ADIO);
    if (io->AD_Ref_Tem_Opt(0) != 0) return 105;
    if (Running && io->AD_Sam_Stop() != 0) return 105;
    Running = 0;
    return 0;
}

int CADC::IsAcqOver()
{
    if (!ADIO) return 106;
    if (IsPortCard(AdcType)) return PortIsAcqOver();

    unsigned char state = 0;
    if (Wdm(ADIO)->AD_Read_Acc_State(&state) != 0) return 0;
    return (state & 0x01) ? 0 : 1;
}

int CADC::DataRead(adc_ulong* data1, adc_ulong* data2)
{
    if (!ADIO) return 106;
    if (!Running) return 101;
    if (IsPortCard(AdcType)) return PortDataRead(data1, data2);

    return Wdm(ADIO)->Acc_DataRead(data1, data2, AdAcqlen) != 0 ? 104 : 0;
}

adc_long CADC::GetRealAcqNum() { return RealAcqNum; }
char CADC::GetAdTrigmode() { return AdTrigmode; }
adc_long CADC::GetAdAcqlen() { return AdAcqlen; }
adc_long CADC::GetAdAcqnum() { return AdAcqnum; }
int CADC::GetADCBit() { return AdcType == 301 ? 8 : 12; }
