/*
 * Carries out the peripheral line operations on the WDM card's device object. Each member asks
 * LineBackend for that object, and either returns the refusal code or makes one device call and
 * reduces its status with LineResult. The two switch queries instead decode the status byte into 1
 * or 0.
 */
#include "CADC.h"
#include "CADIO.h"

// Sets `result` only when it returns null, so callers may read it only then. The missing backend
// is tested first: a port card type without one gives 106, not 105.
CADIO* CADC::LineBackend(int& result)
{
    if (!ADIO) {
        result = 106;
        return nullptr;
    }
    if (IsPortCard(AdcType)) {
        result = 105;  // the port cards have no peripheral lines
        return nullptr;
    }
    // A void pointer carries no type, so this cast relies on AdcType describing the object ADIO
    // holds.
    return static_cast<CADIO*>(ADIO);
}

namespace {
// Any nonzero device status becomes 105; the device's own code does not reach the caller.
int LineResult(int deviceStatus) { return deviceStatus != 0 ? 105 : 0; }
}  // namespace

int CADC::WriteLSwitch(unsigned char value)
{
    int r;
    CADIO* io = LineBackend(r);
    return io ? LineResult(io->AD_Write_LSwitch(value)) : r;
}

int CADC::ReadLSwitch(unsigned char& value)
{
    int r;
    CADIO* io = LineBackend(r);
    return io ? LineResult(io->AD_Read_LSwitch(&value)) : r;
}

int CADC::WriteKey(unsigned char value)
{
    int r;
    CADIO* io = LineBackend(r);
    return io ? LineResult(io->AD_Write_Key(value)) : r;
}

int CADC::ReadKey(unsigned char& value)
{
    int r;
    CADIO* io = LineBackend(r);
    return io ? LineResult(io->AD_Read_Key(&value)) : r;
}

int CADC::WritePwrMon(unsigned char value)
{
    int r;
    CADIO* io = LineBackend(r);
    return io ? LineResult(io->AD_Write_PwrMon(value)) : r;
}

int CADC::ReadPwrMon(unsigned char& value)
{
    int r;
    CADIO* io = LineBackend(r);
    return io ? LineResult(io->AD_Read_PwrMon(&value)) : r;
}

int CADC::WriteLED(unsigned short value)
{
    int r;
    CADIO* io = LineBackend(r);
    return io ? LineResult(io->AD_Write_LED(value)) : r;
}

int CADC::ReadLED(unsigned short& value)
{
    int r;
    CADIO* io = LineBackend(r);
    return io ? LineResult(io->AD_Read_LED(&value)) : r;
}

int CADC::WriteRelay(adc_ulong value)
{
    int r;
    CADIO* io = LineBackend(r);
    return io ? LineResult(io->AD_Write_Relay(value)) : r;
}

int CADC::ReadRelay(adc_ulong& value)
{
    int r;
    CADIO* io = LineBackend(r);
    return io ? LineResult(io->AD_Read_Relay(&value)) : r;
}

int CADC::IsLSwitchSuccess(int flag)
{
    int result = 0;
    CADIO* io = LineBackend(result);
    // A port card's 105 becomes 0 here, as this query answers only 1, 0 or 106.
    if (!io) return result == 106 ? 106 : 0;
    unsigned char status = 0x40;
    if (io->AD_Read_LSwitch(&status) != 0) return 0;
    if (status & 0x80) return 0;
    // With status 0x00 the answer is 1 for flag 0 but 0 for flag 1; 0xA0 fails either way on bit
    // 0x80.
    if (flag && !(status & 0x20)) return 0;
    return 1;
}

int CADC::IsLSwitchReady()
{
    int result = 0;
    CADIO* io = LineBackend(result);
    if (!io) return result == 106 ? 106 : 0;
    unsigned char status = 0;
    if (io->AD_Read_LSwitch(&status) != 0) return 0;
    return (status & 0x40) ? 0 : 1;
}
