/*
 * Turns one AT command line into the reply of a simulated phone, using values kept in maps that
 * the setters fill. Answer tries the fault rules first, then the echo commands, and hands the rest
 * to AnswerPlain, which parses the text, looks up the sensor or channel and builds the result
 * lines. While answering, only the echo flag can change. Nothing here locks, so callers on several
 * threads have to serialise the setters and Answer themselves.
 */
#include "PhoneModel.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>

namespace adchost {

namespace {

constexpr const char* kCrLf = "\r\n";

std::string Final(std::string_view line) { return std::string(kCrLf) + std::string(line) + kCrLf; }

// An information line followed by the final OK: 15000 under "result:" gives CR LF, result: 15000,
// CR LF, CR LF, OK, CR LF. Without a value the words "no value" replace the number and the final
// line is still OK.
std::string Info(std::string_view key, std::optional<std::int32_t> value)
{
    std::string text = std::string(kCrLf) + std::string(key) + " ";
    text += value ? std::to_string(*value) : std::string("no value");
    return text + kCrLf + Final("OK");
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    // The sizes are compared first because std::equal takes its length from a alone and would read
    // past a shorter b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// On a mismatch s stays as it was, so the caller can try another prefix on the same text.
bool ConsumePrefixNoCase(std::string_view& s, std::string_view prefix)
{
    if (s.size() < prefix.size() || !EqualsNoCase(s.substr(0, prefix.size()), prefix)) return false;
    s.remove_prefix(prefix.size());
    return true;
}

bool IsBoolean(std::string_view s) { return EqualsNoCase(s, "TRUE") || EqualsNoCase(s, "FALSE"); }

// "name(a, b, c)" -> name and trimmed arguments; false when malformed.
bool SplitCall(std::string_view s, std::string_view& name, std::vector<std::string_view>& args)
{
    auto open = s.find('(');
    if (open == std::string_view::npos || s.empty() || s.back() != ')') return false;
    name = s.substr(0, open);
    // Drops both brackets: start(TBAT) has 11 characters and its bracket at 5, which leaves 4. The
    // closing bracket lies after the opening one, so the subtraction cannot go below zero.
    std::string_view inner = s.substr(open + 1, s.size() - open - 2);
    if (inner.find_first_of("()") != std::string_view::npos) return false;
    args.clear();
    for (;;) {
        auto comma = inner.find(',');
        // The last argument has no comma, and substr with npos takes all that is left. Empty
        // brackets still give one empty argument, so args[0] exists whenever this returns true.
        args.push_back(Trim(inner.substr(0, comma)));
        if (comma == std::string_view::npos) break;
        inner.remove_prefix(comma + 1);
    }
    return true;
}

bool ParseInteger(std::string_view s, std::int64_t& value)
{
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The number must use up the whole text, so 12x fails, as does a value too large for 64 bits.
    return ec == std::errc() && end == s.data() + s.size() && !s.empty();
}

// Holds a result at the 32-bit limits instead of letting it wrap: 1000000000 ohm at 2147483647 nA
// comes to about 2.1e15 microvolts and is answered as 2147483647.
std::int32_t Clamp32(std::int64_t v)
{
    constexpr auto lo = std::numeric_limits<std::int32_t>::min();
    constexpr auto hi = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, lo, hi));
}

// Adds whole rows until there are enough bytes, then cuts to the exact count: the first rows have
// 74 bytes, so 100 takes two rows, cut from 148. Zero or less gives an empty text.
std::string Filler(int bytes)
{
    std::string text;
    int line = 0;
    while (static_cast<int>(text.size()) < bytes) {
        std::string row = "\r\n+INFO: line " + std::to_string(line++) + " ";
        row.append(58, '.');
        text += row;
    }
    text.resize(static_cast<std::size_t>(std::max(bytes, 0)));
    // The filler must not end half way into something that reads as a final line.
    if (!text.empty()) text.back() = '.';
    return text;
}

}  // namespace

const std::vector<std::string>& PhoneModel::Sensors()
{
    static const std::vector<std::string> names{"TBAT", "TRF", "IDBAT", "IBAT", "IHW", "VSYS_TYP", "TBBIC"};
    return names;
}

const std::vector<std::string>& PhoneModel::Channels()
{
    static const std::vector<std::string> names{"IDPCB", "IDACC",   "TBAT",    "TRF",    "IDBAT",
                                                "VCHR",  "VCHRNOM", "VCHRUSB", "VBATTYP"};
    return names;
}

// Goes by name alone: a channel that SetChannelValue has given a fixed answer still counts as
// resistive here.
bool PhoneModel::IsResistiveChannel(std::string_view channel)
{
    return channel == "IDPCB" || channel == "TBAT" || channel == "TRF" || channel == "IDBAT";
}

PhoneModel::PhoneModel()
{
    // Gives services_ an entry for each operation and each name in Sensors(), which the at()
    // lookup in AnswerPlain depends on.
    for (ServiceOp op : {ServiceOp::SrvOpen, ServiceOp::Open, ServiceOp::SrvClose, ServiceOp::Close})
        SetAllServiceAnswers(op, ServiceAnswer::Ok);
    // A phone on a desk: battery at room temperature, charger plugged in.
    sensors_ = {{"TBAT", 25}, {"TRF", 31},        {"IDBAT", 47000}, {"IBAT", -350},
                {"IHW", 412}, {"VSYS_TYP", 3800}, {"TBBIC", 42}};
    channels_["IDPCB"] = {true, 15000, {}};
    channels_["TBAT"] = {true, 10000, {}};
    channels_["TRF"] = {true, 22000, {}};
    channels_["IDBAT"] = {true, 47000, {}};
    channels_["IDACC"] = {false, 0, 1250000};
    channels_["VCHR"] = {false, 0, 4950000};
    channels_["VCHRNOM"] = {false, 0, 5000000};
    channels_["VCHRUSB"] = {false, 0, 5010000};
    channels_["VBATTYP"] = {false, 0, 3800000};
}

void PhoneModel::SetServiceAnswer(ServiceOp op, const std::string& sensor, ServiceAnswer answer)
{
    services_[{op, sensor}] = answer;
}

void PhoneModel::SetAllServiceAnswers(ServiceOp op, ServiceAnswer answer)
{
    for (const std::string& s : Sensors()) services_[{op, s}] = answer;
}

void PhoneModel::SetSensorValue(const std::string& sensor, std::optional<std::int32_t> value)
{
    sensors_[sensor] = value;
}

void PhoneModel::SetChannelValue(const std::string& channel, std::optional<std::int32_t> microvolts)
{
    channels_[channel] = {false, 0, microvolts};
}

// At this bound and the 2147483647 nA that AnswerPlain allows, the product is about 2.1e18, under
// the 64-bit limit of about 9.2e18. A negative resistance becomes 0.
void PhoneModel::SetChannelResistance(const std::string& channel, std::int64_t ohms)
{
    // Bounded so that resistance times the largest current still fits 64 bits.
    channels_[channel] = {true, std::clamp<std::int64_t>(ohms, 0, 1'000'000'000), {}};
}

// Order matters: Answer acts on the first rule that matches, so an earlier rule hides later ones
// for the same command.
void PhoneModel::AddFault(Fault fault) { faults_.push_back(std::move(fault)); }

void PhoneModel::ClearFaults() { faults_.clear(); }

PhoneReply PhoneModel::Answer(std::string_view command)
{
    PhoneReply reply;
    // Taken before the command is obeyed: ATE0 is itself still echoed, and ATE1 sent with echo off
    // is not.
    reply.echo = echo_ ? std::string(command) + "\r" : std::string();
    // Faults come before the echo commands, so a matching rule also keeps ATE0 or ATE1 from
    // switching echo.
    for (const Fault& f : faults_) {
        if (command.find(f.match) == std::string_view::npos) continue;
        switch (f.kind) {
        case FaultKind::CmeError:
            reply.text = Final("+CME ERROR: " + std::to_string(f.code));
            return reply;
        case FaultKind::Silence:
            return {};
        case FaultKind::Hangup: {
            PhoneReply hangup;
            hangup.hangup = true;
            return hangup;
        }
        case FaultKind::LongAnswer:
            reply.text = Filler(f.code) + AnswerPlain(command);
            return reply;
        case FaultKind::Late:
        case FaultKind::Pieces:
            reply.text = AnswerPlain(command);
            reply.late = std::chrono::milliseconds(std::max(f.code, 0));
            if (f.kind == FaultKind::Pieces) reply.atOnce = reply.text.size() / 2;
            return reply;
        }
    }
    std::string_view s = Trim(command);
    if (ConsumePrefixNoCase(s, "at") &&
        (EqualsNoCase(s, "E") || EqualsNoCase(s, "E0") || EqualsNoCase(s, "E1"))) {
        if (echoCommand_ == EchoCommand::Refuse) {
            reply.text = Final("ERROR");
            return reply;
        }
        // E and E0 both switch echo off. With Ignore the flag is left alone but OK is still sent.
        if (echoCommand_ == EchoCommand::Obey) echo_ = EqualsNoCase(s, "E1");
        reply.text = Final("OK");
        return reply;
    }
    reply.text = AnswerPlain(command);
    return reply;
}

std::string PhoneModel::AnswerPlain(std::string_view command) const
{
    std::string_view s = Trim(command);
    if (!ConsumePrefixNoCase(s, "at")) return Final("ERROR");
    if (s.empty()) return Final("OK");

    std::string_view name;
    std::vector<std::string_view> args;
    if (ConsumePrefixNoCase(s, "@utasensor:")) {
        if (!SplitCall(s, name, args)) return Final("ERROR");
        std::string sensor(args[0]);
        if (!sensors_.contains(sensor)) return Final("ERROR");
        if (name == "srv_read") {
            // The flag must read TRUE or FALSE but does not affect the value. No earlier srv_open
            // is required, as the model keeps no open or closed state.
            if (args.size() != 2 || !IsBoolean(args[1])) return Final("ERROR");
            return Info("srv_read:", sensors_.at(sensor));
        }
        if (args.size() != 1) return Final("ERROR");
        if (name == "start") return Info("single_shot:", sensors_.at(sensor));
        ServiceOp op;
        if (name == "srv_open")
            op = ServiceOp::SrvOpen;
        else if (name == "open")
            op = ServiceOp::Open;
        else if (name == "srv_close")
            op = ServiceOp::SrvClose;
        else if (name == "close")
            op = ServiceOp::Close;
        else
            return Final("ERROR");
        switch (services_.at({op, sensor})) {
        case ServiceAnswer::Ok:
            return Final("OK");
        case ServiceAnswer::AlreadyOpen:
            return std::string(kCrLf) + "@utasensor: " + std::string(name) + ": " + sensor + " already open" +
                   kCrLf + Final("ERROR");
        case ServiceAnswer::Error:
            return Final("ERROR");
        }
        return Final("ERROR");
    }
    if (ConsumePrefixNoCase(s, "@meas:")) {
        if (!SplitCall(s, name, args) || name != "get_adc_log_ch" || args.size() != 3) return Final("ERROR");
        auto it = channels_.find(std::string(args[0]));
        std::int64_t current = 0;
        if (it == channels_.end() || !IsBoolean(args[1]) || !ParseInteger(args[2], current))
            return Final("ERROR");
        const Channel& ch = it->second;
        // A fixed channel still needs a readable current in the command, but its sign and 32-bit
        // range are not checked.
        if (!ch.resistive) return Info("result:", ch.value);
        if (current < 0 || current > std::numeric_limits<std::int32_t>::max()) return Final("ERROR");
        // Nanoamperes times ohms are nanovolts, so 10000 ohm at 30000 nA gives 300000 microvolts.
        // Multiplying first keeps small currents: 15000 ohm at 7 nA gives 105, where 7 / 1000
        // would already be 0.
        return Info("result:", Clamp32(ch.ohms * current / 1000));
    }
    return Final("ERROR");
}

}  // namespace adchost
