// The port cards' paths of the facade: card type code 301 is the legacy port card
// (CADIO1), 302 the ISA register card (CADIO2). Their backends report a refused
// port access by throwing AdcPortRefused; Guarded is the one place that catches
// it, so nothing thrown by a backend leaves the facade.

#include <algorithm>
#include <new>

#include "AdcPlatform.h"
#include "CADC.h"
#include "CADIO1.h"
#include "CADIO2.h"
#include "PortIo.h"

namespace {

CADIO1* Legacy(void* backend) { return static_cast<CADIO1*>(backend); }
CADIO2* Isa(void* backend) { return static_cast<CADIO2*>(backend); }

// Runs one port sequence; false when it ended in a fault. Fields the sequence
// wrote before the fault keep their new values.
template <class Sequence>
bool Guarded(Sequence&& sequence) noexcept
{
    PortGuardScope scope;
    try {
        sequence();
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

bool CADC::IsPortCard(int adctype) { return adctype == 301 || adctype == 302; }

void* CADC::CreatePortBackend()
{
    if (AdcType == 301) return new (std::nothrow) CADIO1(platform_->Ports());
    return new (std::nothrow) CADIO2(platform_->Ports());
}

void CADC::DestroyPortBackend()
{
    if (AdcType == 301)
        delete Legacy(ADIO);
    else
        delete Isa(ADIO);
}

int CADC::PortConfig(char trigmode, int port)
{
    if (AdcType == 301) {
        CADIO1* io = Legacy(ADIO);
        const bool done = Guarded([&] {
            io->SysInit(port);
            AdPort = port;
            io->SetTrigMode(trigmode);
            AdTrigmode = trigmode;
        });
        return done ? 0 : 103;
    }
    CADIO2* io = Isa(ADIO);
    const bool done = Guarded([&] {
        io->AD_Set_Port(port);
        io->AD_TRIG_SEL(static_cast<unsigned char>(trigmode));
        io->AD_RefAdc_RefreshTime(RefreshTime);
        io->AD_Ref_Tem_Opt(1);
    });
    return done ? 0 : 103;
}

int CADC::PortStart(char trigmode, adc_long acqlen, adc_long acqnum, int port)
{
    if (AdcType == 301) {
        CADIO1* io = Legacy(ADIO);
        // The legacy card applies its own limits; the fields keep what was asked.
        const bool done = Guarded([&] {
            io->SysInit(port);
            AdPort = port;
            io->SetTrigMode(trigmode);
            AdTrigmode = trigmode;
            io->AcqStart(acqlen, acqnum);
            AdAcqlen = acqlen;
            AdAcqnum = acqnum;
        });
        if (!done) return 103;
        Running = 1;
        return 0;
    }
    CADIO2* io = Isa(ADIO);
    Running = 0;
    const bool done = Guarded([&] {
        io->AD_Set_Port(port);
        io->AD_TRIG_SEL(static_cast<unsigned char>(trigmode));
        AdPort = port;
        AdTrigmode = trigmode;
        const adc_long length = std::clamp<adc_long>(acqlen, 128, 16300);
        const adc_long count = std::clamp<adc_long>(acqnum, 1, 65535);
        io->AD_Set_Sam_Length(static_cast<adc_ulong>(length));
        io->AD_Set_Acc_Count(static_cast<adc_ulong>(count));
        AdAcqlen = length;
        AdAcqnum = count;
        io->AD_Set_Syn_Divider(1);
        io->AD_RefAdc_RefreshTime(RefreshTime);
        io->AD_Ref_Tem_Opt(1);
        io->AD_Sam_Start();
    });
    if (!done) return 103;
    Running = 1;
    return 0;
}

int CADC::PortStop()
{
    // Nothing stops the legacy card from here; DataRead stops it.
    if (AdcType == 301) return 0;
    if (!Running) return 0;
    CADIO2* io = Isa(ADIO);
    if (!Guarded([&] { io->AD_Sam_Stop(); })) return 105;
    Running = 0;
    return 0;
}

int CADC::PortStopAll()
{
    if (AdcType == 301) return PortStop();
    CADIO2* io = Isa(ADIO);
    const bool done = Guarded([&] {
        io->AD_Ref_Tem_Opt(0);
        if (Running) io->AD_Sam_Stop();
    });
    if (!done) return 105;
    Running = 0;
    return 0;
}

int CADC::PortIsAcqOver()
{
    // A refused poll answers "not over", as a failed request does on the WDM card.
    if (AdcType == 301) {
        if (!Running) return 1;
        CADIO1* io = Legacy(ADIO);
        int over = 0;
        if (!Guarded([&] { over = io->IsAcqOver(); })) return 0;
        return over != 0 ? 1 : 0;
    }
    CADIO2* io = Isa(ADIO);
    unsigned char state = 1;
    if (!Guarded([&] { state = io->AD_Read_Acc_State(); })) return 0;
    return state == 0 ? 1 : 0;
}

int CADC::PortDataRead(adc_ulong* data1, adc_ulong* data2)
{
    if (AdcType == 301) {
        CADIO1* io = Legacy(ADIO);
        return Guarded([&] { RealAcqNum = io->DataRead(data1, data2, AdAcqlen); }) ? 0 : 104;
    }
    CADIO2* io = Isa(ADIO);
    return Guarded([&] { io->Acc_DataRead(data1, data2, AdAcqlen); }) ? 0 : 104;
}

int CADC::PortReadTem(float& tem, int kind)
{
    if (AdcType == 301) {
        if (kind != 201) return 102;
        CADIO1* io = Legacy(ADIO);
        float celsius = 0;
        if (!Guarded([&] { celsius = io->ReadWD(); })) return 102;
        tem = celsius;
        return 0;
    }
    CADIO2* io = Isa(ADIO);
    adc_ulong raw = 0;
    const bool done = Guarded([&] {
        io->AD_RefAdc_Load();
        io->AD_Ref_Tem_Read(&raw);
    });
    if (!done) return 102;
    return ConvertTemperature(raw, kind, tem);
}
