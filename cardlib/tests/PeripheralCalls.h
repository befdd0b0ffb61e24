#pragma once
// The facade's twelve peripheral members, each called with a fixed argument, and
// what each answers when its line cannot be reached: 105 for the ten read and
// write members, "no" (0) for the two switch questions.

#include "CADC.h"

struct PeripheralCall {
    const char* member;
    int (*call)(CADC&);
    int unreachable;
};

inline const PeripheralCall kPeripheralCalls[] = {
    {"WriteLSwitch", [](CADC& a) { return a.WriteLSwitch(1); }, 105},
    {"ReadLSwitch",
     [](CADC& a) {
         unsigned char v;
         return a.ReadLSwitch(v);
     },
     105},
    {"WriteKey", [](CADC& a) { return a.WriteKey(1); }, 105},
    {"ReadKey",
     [](CADC& a) {
         unsigned char v;
         return a.ReadKey(v);
     },
     105},
    {"WritePwrMon", [](CADC& a) { return a.WritePwrMon(1); }, 105},
    {"ReadPwrMon",
     [](CADC& a) {
         unsigned char v;
         return a.ReadPwrMon(v);
     },
     105},
    {"WriteLED", [](CADC& a) { return a.WriteLED(0x00FF); }, 105},
    {"ReadLED",
     [](CADC& a) {
         unsigned short v;
         return a.ReadLED(v);
     },
     105},
    {"WriteRelay", [](CADC& a) { return a.WriteRelay(1); }, 105},
    {"ReadRelay",
     [](CADC& a) {
         adc_ulong v;
         return a.ReadRelay(v);
     },
     105},
    {"IsLSwitchSuccess(0)", [](CADC& a) { return a.IsLSwitchSuccess(0); }, 0},
    {"IsLSwitchReady", [](CADC& a) { return a.IsLSwitchReady(); }, 0},
};
