// The port cards' paths of the facade (card type codes 301 legacy port card and
// 302 ISA register card). Their backends are not built yet: no backend object is
// created for these codes, so every member answers 106 as for a failed allocation,
// and the paths below are the places the port-card backends plug into.

#include "CADC.h"

bool CADC::IsPortCard(int adctype) { return adctype == 301 || adctype == 302; }

void* CADC::CreatePortBackend() { return nullptr; }
void CADC::DestroyPortBackend() {}

int CADC::PortConfig(char, int) { return 106; }
int CADC::PortStart(char, adc_long, adc_long, int) { return 106; }
int CADC::PortStop() { return 106; }
int CADC::PortStopAll() { return 106; }
int CADC::PortIsAcqOver() { return 106; }
int CADC::PortDataRead(adc_ulong*, adc_ulong*) { return 106; }
int CADC::PortReadTem(float&, int) { return 106; }
