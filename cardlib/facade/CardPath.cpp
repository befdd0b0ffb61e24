/*
 * Gives the answers of a card without peripheral lines, for paths that do not override these
 * members. The read functions leave their reference argument unwritten, so a caller must look at
 * the status before using it.
 */
#include "CardPath.h"

#include "AdcCodes.h"

int CADC::Path::WriteLSwitch(CADC&, unsigned char) const { return kAdcStopFailed; }
int CADC::Path::ReadLSwitch(CADC&, unsigned char&) const { return kAdcStopFailed; }
int CADC::Path::WriteKey(CADC&, unsigned char) const { return kAdcStopFailed; }
int CADC::Path::ReadKey(CADC&, unsigned char&) const { return kAdcStopFailed; }
int CADC::Path::WritePwrMon(CADC&, unsigned char) const { return kAdcStopFailed; }
int CADC::Path::ReadPwrMon(CADC&, unsigned char&) const { return kAdcStopFailed; }
int CADC::Path::WriteLED(CADC&, unsigned short) const { return kAdcStopFailed; }
int CADC::Path::ReadLED(CADC&, unsigned short&) const { return kAdcStopFailed; }
int CADC::Path::WriteRelay(CADC&, adc_ulong) const { return kAdcStopFailed; }
int CADC::Path::ReadRelay(CADC&, adc_ulong&) const { return kAdcStopFailed; }
// Here 0 means "no"; it is not a success status as kAdcOk is elsewhere.
int CADC::Path::IsLSwitchSuccess(CADC&, int) const { return 0; }
int CADC::Path::IsLSwitchReady(CADC&) const { return 0; }
