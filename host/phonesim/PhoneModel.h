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
//   AT -> OK; anything else -> ERROR.
// Sensors: TBAT TRF IDBAT IBAT IHW VSYS_TYP TBBIC.
// Channels: IDPCB TBAT TRF IDBAT (resistive), IDACC VCHR VCHRNOM VCHRUSB VBATTYP.
// Every answer starts with CR LF and ends in a final result line and CR LF, unless a
// fault rule says otherwise.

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
};

struct Fault {
    std::string match;  // applies to every command containing this text ("" = all)
    FaultKind kind = FaultKind::CmeError;
    int code = 0;
};

struct PhoneReply {
    std::string text;  // bytes to send back, empty when silent
    bool hangup = false;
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

    // The answer to one command line (without its terminator).
    PhoneReply Answer(std::string_view command) const;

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
};

}  // namespace adchost
