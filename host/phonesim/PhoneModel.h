#pragma once
// The simulated phone's AT command interpreter: the world side a test or a person
// sets, and the answer to each command line. No I/O here; PhoneSim puts it on a
// pseudo-terminal.
//
// Commands served (case of the "at" prefix and of TRUE/FALSE does not matter):
//   at@utasensor:srv_open(S)  open(S)  srv_close(S)  close(S)
//       answered per operation and sensor: OK, "already open" (ERROR as the final
//       line, the text saying why), or ERROR;
//   at@utasensor:srv_read(S, TRUE)  -> "srv_read: <value>"      then OK
//   at@utasensor:start(S)           -> "single_shot: <value>"   then OK
//   at@meas:get_adc_log_ch(CH, FALSE, I) -> "result: <value>"   then OK
//       a resistive channel answers R * I / 1000 microvolts for a pull-up current
//       of I nA through its resistance R (ohm); the others a fixed value;
//   AT -> OK;
//   ATE1 / ATE0 (or ATE) -> OK, echo on / off (unless told to refuse or ignore them);
//   anything else -> ERROR.
// With echo on, every command line received is sent back (with its CR) as soon as
// it is taken up, before its answer; a phone that stays silent or hangs up sends
// no echo either.
// Sensors: TBAT TRF IDBAT IBAT IHW VSYS_TYP TBBIC.
// Channels: IDPCB TBAT TRF IDBAT (resistive), IDACC VCHR VCHRNOM VCHRUSB VBATTYP.
// Every answer starts with CR LF and ends in a final result line and CR LF, unless a
// fault rule says otherwise.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace adchost {

enum class ServiceOp { SrvOpen, Open, SrvClose, Close };
enum class ServiceAnswer { Ok, AlreadyOpen, Error };

enum class FaultKind {
    CmeError,    // answer "+CME ERROR: <code>" instead
    Silence,     // answer nothing at all
    LongAnswer,  // put <code> bytes of information text before the usual answer
    Hangup,      // drop the line instead of answering
    Late,        // answer <code> milliseconds late (after the answer delay)
    Pieces,      // send the first half of the answer, the rest <code> milliseconds later
};

// How the phone takes ATE0 and ATE1.
enum class EchoCommand {
    Obey,    // OK, and echo goes off or on
    Refuse,  // ERROR; echo stays as it is
    Ignore,  // OK, but echo stays as it is
};

struct Fault {
    std::string match;  // applies to every command containing this text ("" = all)
    FaultKind kind = FaultKind::CmeError;
    int code = 0;
};

struct PhoneReply {
    std::string text;  // bytes to send back, empty when silent
    bool hangup = false;
    std::string echo;                   // sent first, as soon as the command is taken up; empty with echo off
    std::chrono::milliseconds late{0};  // extra wait before the answer, or before its second part
    std::size_t atOnce = 0;             // bytes of `text` sent before that wait
};

class PhoneModel {
public:
    PhoneModel();

    static const std::vector<std::string>& Sensors();
    static const std::vector<std::string>& Channels();
    static bool IsResistiveChannel(std::string_view channel);

    void SetServiceAnswer(ServiceOp op, const std::string& sensor, ServiceAnswer answer);
    void SetAllServiceAnswers(ServiceOp op, ServiceAnswer answer);
    // The value srv_read and the single-shot start deliver; nullopt: no number.
    void SetSensorValue(const std::string& sensor, std::optional<std::int32_t> value);
    // A fixed answer for a channel; nullopt: OK without a number.
    void SetChannelValue(const std::string& channel, std::optional<std::int32_t> microvolts);
    // Makes a channel answer through a resistance instead of a fixed value.
    void SetChannelResistance(const std::string& channel, std::int64_t ohms);
    void AddFault(Fault fault);
    void ClearFaults();
    // Echo on or off, as after ATE1 or ATE0.
    void SetEcho(bool on) { echo_ = on; }
    bool Echo() const { return echo_; }
    void SetEchoCommand(EchoCommand how) { echoCommand_ = how; }

    // The answer to one command line (without its terminator); ATE0 and ATE1
    // switch echo for the commands after them.
    PhoneReply Answer(std::string_view command);

private:
    struct Channel {
        bool resistive = false;
        std::int64_t ohms = 0;
        std::optional<std::int32_t> value;
    };

    std::string AnswerPlain(std::string_view command) const;

    std::map<std::pair<ServiceOp, std::string>, ServiceAnswer> services_;
    std::map<std::string, std::optional<std::int32_t>> sensors_;
    std::map<std::string, Channel> channels_;
    std::vector<Fault> faults_;
    bool echo_ = false;
    EchoCommand echoCommand_ = EchoCommand::Obey;
};

}  // namespace adchost
