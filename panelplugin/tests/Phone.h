/*
 * Feeds a FakeHost the text a real phone would send back, so the panel can run its whole dialogue
 * without hardware. ScriptWorkingPhone keys each reply by the full command text, and Answer builds
 * the replies that carry a value. Tests add further commands to the same host afterwards when they
 * need a different value or a failing sensor.
 */
#pragma once
// Scripts a fake host as a phone whose every sensor service and channel answers.
#include <string>
#include <vector>

#include "FakeHost.h"

namespace adcpaneltest {

inline const char* const kSensors[] = {"TBAT", "TRF", "IDBAT", "IBAT", "IHW", "VSYS_TYP", "TBBIC"};

// Frames one value as a modem reply: the key, a blank, the value, then OK on a line of its own.
// Answer("result:", "999") yields the line "result: 999" followed by "OK".
inline std::string Answer(const std::string& key, const std::string& value)
{
    return "\r\n" + key + " " + value + "\r\nOK\r\n";
}

// Every open and close command accepted ("srv" ones only when `srvWorks`), every
// query answered with a number of its own.
inline void ScriptWorkingPhone(FakeHost& host, bool srvWorks = true)
{
    for (std::string s : kSensors) {
        // Only this command depends on `srvWorks`; the close command of the same family is
        // answered with OK either way.
        host.Script("at@utasensor:srv_open(" + s + ")", {srvWorks ? "\r\nOK\r\n" : "\r\nERROR\r\n"});
        host.Script("at@utasensor:open(" + s + ")", {"\r\nOK\r\n"});
        host.Script("at@utasensor:srv_close(" + s + ")", {"\r\nOK\r\n"});
        host.Script("at@utasensor:close(" + s + ")", {"\r\nOK\r\n"});
    }
    // The counter runs on through both commands of a sensor, so a mixed-up reading shows in the
    // value: TBAT gets 10 and 11, TRF 12 and 13, up to 22 and 23 for TBBIC.
    int n = 10;
    for (std::string s : kSensors) {
        host.Script("at@utasensor:srv_read(" + s + ", TRUE)", {Answer("srv_read:", std::to_string(n++))});
        host.Script("at@utasensor:start(" + s + ")", {Answer("single_shot:", std::to_string(n++))});
    }
    host.Script("at@meas:get_adc_log_ch(IDPCB, FALSE,40000)", {Answer("result:", "1500000")});
    host.Script("at@meas:get_adc_log_ch(IDACC, FALSE, 0)", {Answer("result:", "700000")});
    host.Script("at@meas:get_adc_log_ch(TBAT, FALSE,40000)", {Answer("result:", "1234567")});
    host.Script("at@meas:get_adc_log_ch(TRF, FALSE,40000)", {Answer("result:", "999")});
    host.Script("at@meas:get_adc_log_ch(IDBAT, FALSE,40000)", {Answer("result:", "-2500")});
    // The blank after the closing bracket is part of the command text.
    host.Script("at@meas:get_adc_log_ch(VCHR, FALSE, 0) ", {Answer("result:", "4100000")});
    host.Script("at@meas:get_adc_log_ch(VCHRNOM, FALSE, 0) ", {Answer("result:", "5000000")});
    host.Script("at@meas:get_adc_log_ch(VCHRUSB, FALSE, 0) ", {Answer("result:", "4900000")});
    host.Script("at@meas:get_adc_log_ch(VBATTYP, FALSE, 0) ", {Answer("result:", "3800000")});
}

// Takes `a` by value, so the caller's vector stays as it was.
inline std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace adcpaneltest
