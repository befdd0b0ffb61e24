#pragma once
// The facade's twelve peripheral members, each called with a fixed argument, and
// what each answers when its line cannot be reached: 105 for the ten read and
// write members, "no" (0) for the two switch questions.

#include "CADC.h"

namespace adccardtest {

// What the read members hand out, preset so that a call that writes anything
// where it should not shows.
struct PeripheralOutputs {
    unsigned char byte = 0x5A;
    unsigned short word = 0x5A5A;
    adc_ulong relays = 0x5A5A5A5A;
    bool operator==(const PeripheralOutputs&) const = default;
};

struct PeripheralCall {
    const char* member;
    int (*call)(CADC&, PeripheralOutputs&);
    int unreachable;

    // The call with outputs of its own.
    int operator()(CADC& adc) const
    {
        PeripheralOutputs out;
        return call(adc, out);
    }
};

inline const PeripheralCall kPeripheralCalls[] = {
    {"WriteLSwitch", [](CADC& a, PeripheralOutputs&) { return a.WriteLSwitch(1); }, 105},
    {"ReadLSwitch", [](CADC& a, PeripheralOutputs& o) { return a.ReadLSwitch(o.byte); }, 105},
    {"WriteKey", [](CADC& a, PeripheralOutputs&) { return a.WriteKey(1); }, 105},
    {"ReadKey", [](CADC& a, PeripheralOutputs& o) { return a.ReadKey(o.byte); }, 105},
    {"WritePwrMon", [](CADC& a, PeripheralOutputs&) { return a.WritePwrMon(1); }, 105},
    {"ReadPwrMon", [](CADC& a, PeripheralOutputs& o) { return a.ReadPwrMon(o.byte); }, 105},
    {"WriteLED", [](CADC& a, PeripheralOutputs&) { return a.WriteLED(0x00FF); }, 105},
    {"ReadLED", [](CADC& a, PeripheralOutputs& o) { return a.ReadLED(o.word); }, 105},
    {"WriteRelay", [](CADC& a, PeripheralOutputs&) { return a.WriteRelay(1); }, 105},
    {"ReadRelay", [](CADC& a, PeripheralOutputs& o) { return a.ReadRelay(o.relays); }, 105},
    {"IsLSwitchSuccess(0)", [](CADC& a, PeripheralOutputs&) { return a.IsLSwitchSuccess(0); }, 0},
    {"IsLSwitchReady", [](CADC& a, PeripheralOutputs&) { return a.IsLSwitchReady(); }, 0},
};

}  // namespace adccardtest
