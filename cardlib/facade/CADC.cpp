/*
 * Forwards each card operation to the path object of the selected card kind, which gets the CADC
 * itself and so works on its fields. ADConfig and ADStart go through SetAdcType, which creates the
 * backend held in ADIO; until that has succeeded, operations that need the card answer
 * kAdcNoBackend. The path that created a backend must also destroy it, so path_ and ADIO change
 * together.
 */
#include "CADC.h"

#include "AdcPlatform.h"
#include "IsaPath.h"
#include "LegacyPath.h"
#include "WdmPath.h"

CADC::CADC(int) : CADC(AdcPlatform::System()) {}

// AdcType has its default by now, as members are initialised in declaration order, so path_ is
// valid before any backend exists.
CADC::CADC(AdcPlatform& platform, int) : platform_(&platform), path_(&PathFor(AdcType)) {}

CADC::~CADC()
{
    if (ADIO) path_->Destroy(ADIO);
}

const CADC::Path& CADC::PathFor(int adctype)
{
    // One instance of each path serves all CADC objects, so whatever belongs to a single card must
    // stay in the CADC.
    static const LegacyPath legacy;
    static const IsaPath isa;
    static const WdmPath wdm;
    switch (adctype) {
    case kAdcLegacyCard:
        return legacy;
    case kAdcIsaCard:
        return isa;
    default:
        return wdm;
    }
}

void CADC::SetAdcType(int adctype)
{
    // A repeated call with the same type keeps the backend. If the last Create gave null, ADIO is
    // still null and the same type tries again.
    if (ADIO && adctype == AdcType) return;
    if (ADIO) {
        // The old path must destroy its object before path_ is replaced: going from 303 to 301,
        // WdmPath destroys and LegacyPath then creates.
        path_->Destroy(ADIO);
        ADIO = nullptr;
    }
    AdcType = adctype;
    path_ = &PathFor(adctype);
    ADIO = path_->Create(*platform_);
}

int CADC::ADConfig(char trigmode, int port, int adctype)
{
    SetAdcType(adctype);
    return ADIO ? path_->Config(*this, trigmode, port) : kAdcNoBackend;
}

int CADC::ADStart(char trigmode, adc_long acqlen, adc_long acqnum, int port, int adctype)
{
    SetAdcType(adctype);
    return ADIO ? path_->Start(*this, trigmode, acqlen, acqnum, port) : kAdcNoBackend;
}

int CADC::ADStop() { return ADIO ? path_->Stop(*this) : kAdcNoBackend; }
int CADC::ADStopAll() { return ADIO ? path_->StopAll(*this) : kAdcNoBackend; }
int CADC::IsAcqOver() { return ADIO ? path_->IsAcqOver(*this) : kAdcNoBackend; }

int CADC::DataRead(adc_ulong* data1, adc_ulong* data2)
{
    if (!ADIO) return kAdcNoBackend;
    // The order of the tests decides the code: null arrays with no acquisition running give
    // kAdcNotRunning, not kAdcReadFailed.
    if (!Running) return kAdcNotRunning;
    if (!data1 || !data2) return kAdcReadFailed;
    return path_->DataRead(*this, data1, data2);
}

int CADC::ReadTem(float& tem, int kind) { return ADIO ? path_->ReadTem(*this, tem, kind) : kAdcNoBackend; }

adc_long CADC::GetRealAcqNum() { return RealAcqNum; }
char CADC::GetAdTrigmode() { return AdTrigmode; }
adc_long CADC::GetAdAcqlen() { return AdAcqlen; }
adc_long CADC::GetAdAcqnum() { return AdAcqnum; }
// Needs no backend, since path_ is set from construction on.
int CADC::GetADCBit() { return path_->Bits(); }

int CADC::WriteLSwitch(unsigned char value)
{
    return ADIO ? path_->WriteLSwitch(*this, value) : kAdcNoBackend;
}
int CADC::ReadLSwitch(unsigned char& value)
{
    return ADIO ? path_->ReadLSwitch(*this, value) : kAdcNoBackend;
}
int CADC::WriteKey(unsigned char value) { return ADIO ? path_->WriteKey(*this, value) : kAdcNoBackend; }
int CADC::ReadKey(unsigned char& value) { return ADIO ? path_->ReadKey(*this, value) : kAdcNoBackend; }
int CADC::WritePwrMon(unsigned char value) { return ADIO ? path_->WritePwrMon(*this, value) : kAdcNoBackend; }
int CADC::ReadPwrMon(unsigned char& value) { return ADIO ? path_->ReadPwrMon(*this, value) : kAdcNoBackend; }
int CADC::WriteLED(unsigned short value) { return ADIO ? path_->WriteLED(*this, value) : kAdcNoBackend; }
int CADC::ReadLED(unsigned short& value) { return ADIO ? path_->ReadLED(*this, value) : kAdcNoBackend; }
int CADC::WriteRelay(adc_ulong value) { return ADIO ? path_->WriteRelay(*this, value) : kAdcNoBackend; }
int CADC::ReadRelay(adc_ulong& value) { return ADIO ? path_->ReadRelay(*this, value) : kAdcNoBackend; }
int CADC::IsLSwitchSuccess(int flag) { return ADIO ? path_->IsLSwitchSuccess(*this, flag) : kAdcNoBackend; }
int CADC::IsLSwitchReady() { return ADIO ? path_->IsLSwitchReady(*this) : kAdcNoBackend; }
