/*
 * Answers control requests and reads from a card model, lets one opening at a time have the card,
 * and changes the model's world through text commands. Client traffic goes through Control and
 * Read, which return 0 or an errno value and share the opening's `ended` flag. Text goes through
 * Command, which splits it into lines for CommandLine; that looks the name up in one static table,
 * parses what the entry takes and runs its function. The help text is built from the same table,
 * so a new entry shows up in both. Stalls set by a command are used up by TakeStall, which the
 * caller asks before passing a request on.
 */
#include "DriverCore.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

namespace adccard {

namespace {

constexpr std::uint32_t kRecordBytes = 8;

// A carriage return counts as blank, so lines ending in CR LF parse like plain ones. Newlines are
// left to Command, which splits on them.
std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Cuts the first word off `s` and leaves the trimmed remainder there. With no word left it returns
// an empty view, which the parsers refuse; that is how a missing argument is found.
std::string_view NextWord(std::string_view& s)
{
    s = Trim(s);
    const auto end = s.find_first_of(" \t");
    std::string_view word = s.substr(0, end);
    // Trimmed again so that an empty `s` means no words are left, which ParseArguments relies on
    // to detect surplus.
    s = end == std::string_view::npos ? std::string_view{} : Trim(s.substr(end));
    return word;
}

// The whole word must be a number that fits 32 bits: "0x1F" gives 31 and "010" gives 10, while
// "-1", "12ab" and "4294967296" are refused. `value` may have been written even when the result is
// false, as with "12ab".
bool ParseNumber(std::string_view s, std::uint32_t& value)
{
    int base = 10;
    // A bare "0x" fails the length test, is read as decimal, stops at the x and is refused.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty()) return false;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
    return ec == std::errc{} && p == s.data() + s.size();
}

// "nan" and "inf" are numbers to from_chars, but no temperature a sensor sees.
bool ParseReal(std::string_view s, double& value)
{
    if (s.empty()) return false;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc{} && p == s.data() + s.size() && std::isfinite(value);
}

// What a world-side command takes after its name.
enum class Takes { Nothing, Sensor, Degrees, Number, TwoNumbers, Byte, OnOff };

// ParseArguments fills only the fields its Takes value calls for; the others keep these defaults.
struct Arguments {
    TemperatureSensor sensor = TemperatureSensor::Pt100;
    double degrees = 0;
    std::uint32_t number[2] = {};
    bool on = false;
};

// Surplus means the arguments themselves were good but words followed them; it is kept apart from
// Bad so that the two can be told differently.
enum class Parsed { Ok, Bad, Surplus };

// `rest` is a copy of the view, so taking words from it leaves the caller's line whole for the
// error message. Bad wins over Surplus: "key 300 5" is reported for the 300.
Parsed ParseArguments(Takes takes, std::string_view rest, Arguments& a)
{
    bool ok = true;
    switch (takes) {
    case Takes::Nothing:
        break;
    case Takes::Sensor: {
        const std::string_view w = NextWord(rest);
        if (w == "pt100")
            a.sensor = TemperatureSensor::Pt100;
        else if (w == "analog")
            a.sensor = TemperatureSensor::AnalogChip;
        else if (w == "tsic")
            a.sensor = TemperatureSensor::Tsic506;
        else
            ok = false;
        break;
    }
    case Takes::Degrees:
        ok = ParseReal(NextWord(rest), a.degrees);
        break;
    case Takes::Number:
        ok = ParseNumber(NextWord(rest), a.number[0]);
        break;
    case Takes::TwoNumbers:
        // The && fixes the order, so the first word lands in number[0] and the second in
        // number[1].
        ok = ParseNumber(NextWord(rest), a.number[0]) && ParseNumber(NextWord(rest), a.number[1]);
        break;
    case Takes::Byte:
        // The range test is what lets Byte() narrow without losing bits: 0xFF passes, 0x100 is
        // Bad.
        ok = ParseNumber(NextWord(rest), a.number[0]) && a.number[0] <= 0xFF;
        break;
    case Takes::OnOff: {
        const std::string_view w = NextWord(rest);
        a.on = w == "on";
        // Checked apart from `on`, which is false for "off" and for any wrong word alike.
        ok = w == "on" || w == "off";
        break;
    }
    }
    if (!ok) return Parsed::Bad;
    return rest.empty() ? Parsed::Ok : Parsed::Surplus;
}

std::uint8_t Byte(const Arguments& a) { return static_cast<std::uint8_t>(a.number[0]); }

}  // namespace

DriverCore::DriverCore(std::uint32_t seed) : model_(seed) {}

int DriverCore::Control(Opening& opening, adc_control_request& request)
{
    // A control request cancels a pending end of data, so the next read goes to the card instead
    // of returning empty.
    opening.ended = false;
    request.returned = 0;
    // The lengths come from the client and must fit the request's fixed buffers before the model
    // is given them.
    if (request.in_length > ADC_CONTROL_BYTES || request.out_length > ADC_CONTROL_BYTES) return EINVAL;
    std::uint32_t returned = 0;
    if (!model_.Control(request.code, request.in, request.in_length, request.out, request.out_length,
                        returned))
        return EIO;
    // Passed on as the card gives it, so a card told to overstate its answers
    // reaches the client as it would through the in-process driver.
    request.returned = returned;
    return 0;
}

// Returns the part of the card's data from `offset` on, at most `size` bytes; `out` stays empty on
// an error or at the end. The end is told once: a short read sets `ended`, the next read at offset
// 0 returns nothing and clears it, and the one after reads the card anew.
int DriverCore::Read(Opening& opening, std::uint64_t offset, std::size_t size, std::vector<std::uint8_t>& out)
{
    out.clear();
    if (offset % kRecordBytes != 0 || size % kRecordBytes != 0) return EINVAL;
    // Without this a client that reads until it gets zero bytes would start the data over and not
    // stop. Only offset 0 counts, since a later piece of a split read must not use up the flag.
    if (offset == 0 && opening.ended) {
        opening.ended = false;
        return 0;
    }
    constexpr std::uint64_t memory = std::uint64_t{WdmCardModel::kMemoryPoints} * kRecordBytes;
    if (size == 0) return 0;
    if (offset >= memory) {
        opening.ended = true;
        return 0;
    }
    // A read(2) longer than one FUSE transfer (up to 1 MiB here, more than the card
    // holds) arrives in pieces; a later piece reads the card again and keeps its part.
    const std::uint64_t end = offset + size;
    // The model takes its length as 32 bits, so the cast below must not cut `end`.
    if (end > 0xFFFFFFFFu) return EINVAL;
    std::vector<std::uint8_t> all(end);
    std::uint32_t got = 0;
    if (!model_.Read(all.data(), static_cast<std::uint32_t>(end), got)) return EIO;
    // The model was read from its first record, so the bytes before `offset` are dropped. With
    // offset 4096 and size 4096, 8192 bytes are asked for; if 6000 come, `out` gets the 1904 from
    // 4096 on, and being short of 4096 it marks the end.
    if (got > offset) out.assign(all.begin() + static_cast<std::ptrdiff_t>(offset), all.begin() + got);
    // A read that delivered nothing has told its reader the end already.
    if (out.size() < size && (offset > 0 || !out.empty())) opening.ended = true;
    return 0;
}

// Exclusive: false while another opening has the card, which the filesystem answers with EBUSY.
// The opening's address is kept, so it must stay alive until Release.
bool DriverCore::Grant(Opening& opening, long long pid)
{
    if (holder_) return false;
    holder_ = &opening;
    holderPid_ = pid;
    ++opens_;
    return true;
}

void DriverCore::Release(Opening& opening)
{
    // An opening that was not granted the card changes nothing here, so the holder keeps it and
    // the opens and closes stay paired.
    if (holder_ != &opening) return;
    holder_ = nullptr;
    holderPid_ = 0;
    ++closes_;
}

// Each "stall" command holds one request, so three of them hold the next three. The filesystem
// asks this for device reads and control requests only; the control file still answers meanwhile.
// `held_` is a running total and does not fall when a held request is answered.
bool DriverCore::TakeStall()
{
    if (stalls_ == 0) return false;
    --stalls_;
    ++held_;
    return true;
}

// Runs the lines in order and stops at the first that fails; earlier lines keep their effect. "key
// 1\nbogus\nkey 2" sets the key to 1, replies "ok" and then the error, and never reaches the last
// line. Blank lines and lines starting with # get no reply.
bool DriverCore::Command(std::string_view text, std::string& reply)
{
    while (!text.empty()) {
        const auto nl = text.find('\n');
        const std::string_view line = Trim(text.substr(0, nl));
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (line.empty() || line.front() == '#') continue;
        if (!CommandLine(line, reply)) return false;
    }
    return true;
}

struct DriverCore::WorldCommand {
    std::string_view name;
    std::string_view alias;  // another name it answers to
    std::string_view args;   // its arguments, as the help text names them
    // What it does, for the help text; empty: the command shares the line of the
    // one before it. A newline goes on in the help column.
    std::string_view help;
    // Selects the parsing in ParseArguments and so which fields of Arguments `run` may use.
    Takes takes;
    // May be null only with Takes::Nothing, which cannot parse as Bad; CommandLine appends it to
    // the reply as a string.
    const char* expected;  // what a line with a bad argument is told
    const char* surplus;   // what one with words left over is told (null: `expected`)
    void (*run)(DriverCore& core, const Arguments& a, std::string& reply);
};

// The functions are captureless lambdas inside a member, so they fit a plain function pointer and
// still reach the core's private state. Order matters for entries with empty help, which join the
// line of the entry above.
std::span<const DriverCore::WorldCommand> DriverCore::WorldCommands()
{
    using A = const Arguments&;
    using R = std::string&;
    static const WorldCommand kCommands[] = {
        {"sensor", "", "pt100|analog|tsic", "the temperature sensor fitted", Takes::Sensor,
         "expected pt100, analog or tsic", "one sensor only",
         [](DriverCore& c, A a, R) { c.model_.SetSensor(a.sensor); }},
        {"temperature", "", "C", "the temperature it sees, in degrees Celsius", Takes::Degrees,
         "expected degrees Celsius", nullptr,
         [](DriverCore& c, A a, R) { c.model_.SetTemperature(a.degrees); }},
        {"raw-temperature", "", "WORD", "the exact word the temperature request answers", Takes::Number,
         "expected a 32-bit word", nullptr,
         [](DriverCore& c, A a, R) { c.model_.SetRawTemperature(a.number[0]); }},
        {"corrupt-parity", "", "on|off", "the digital sensor's parity bits arrive inverted", Takes::OnOff,
         "expected on or off", nullptr, [](DriverCore& c, A a, R) { c.model_.CorruptParity(a.on); }},
        {"switch-status", "", "BYTE", "the optical switch's status byte", Takes::Byte, "expected a byte",
         nullptr, [](DriverCore& c, A a, R) { c.model_.SetSwitchStatus(Byte(a)); }},
        {"key", "", "BYTE", "the key and power-monitor lines", Takes::Byte, "expected a byte", nullptr,
         [](DriverCore& c, A a, R) { c.model_.SetKey(Byte(a)); }},
        {"pwrmon", "", "BYTE", "", Takes::Byte, "expected a byte", nullptr,
         [](DriverCore& c, A a, R) { c.model_.SetPwrMon(Byte(a)); }},
        {"complete-after", "", "POLLS", "acquisitions end at that state poll (0: at once)", Takes::Number,
         "expected a number of state polls", nullptr,
         [](DriverCore& c, A a, R) { c.model_.CompleteAfterPolls(a.number[0]); }},
        {"hold", "", "", "acquisitions run until fired; end the running one", Takes::Nothing, nullptr,
         nullptr, [](DriverCore& c, A, R) { c.model_.HoldAcquisitions(); }},
        {"fire", "end", "", "", Takes::Nothing, nullptr, nullptr,
         [](DriverCore& c, A, R) { c.model_.FireAcquisition(); }},
        {"refuse", "", "N", "request N from now fails (1: the next, 0: none)", Takes::Number,
         "expected a request number (1: the next; 0: none)", nullptr,
         [](DriverCore& c, A a, R) { c.model_.RefuseRequest(a.number[0]); }},
        {"refuse-code", "", "CODE", "every request of that control code fails", Takes::Number,
         "expected a control code", nullptr, [](DriverCore& c, A a, R) { c.model_.RefuseCode(a.number[0]); }},
        {"refuse-reads", "", "on|off", "data reads fail", Takes::OnOff, "expected on or off", nullptr,
         [](DriverCore& c, A a, R) { c.model_.RefuseReads(a.on); }},
        {"answer-bytes", "", "CODE N", "answer only N bytes to that code", Takes::TwoNumbers,
         "expected a control code and a byte count", nullptr,
         [](DriverCore& c, A a, R) { c.model_.AnswerBytes(a.number[0], a.number[1]); }},
        {"overstate", "", "N", "claim N bytes more than answered", Takes::Number, "expected a byte count",
         nullptr, [](DriverCore& c, A a, R) { c.model_.OverstateAnswers(a.number[0]); }},
        {"absent", "", "", "the card's entry goes or comes back", Takes::Nothing, nullptr, nullptr,
         [](DriverCore& c, A, R) { c.present_ = false; }},
        {"present", "", "", "", Takes::Nothing, nullptr, nullptr,
         [](DriverCore& c, A, R) { c.present_ = true; }},
        {"stall", "", "",
         "the next request gets no answer until the driver stops\n"
         "(status counts those held so far as \"held\")",
         Takes::Nothing, nullptr, nullptr, [](DriverCore& c, A, R) { ++c.stalls_; }},
        {"log", "", "", "the requests the card saw, one a line", Takes::Nothing, nullptr, nullptr,
         [](DriverCore& c, A, R reply) {
             for (const CardRequest& r : c.model_.Log()) reply += WdmCardModel::Describe(r) + '\n';
         }},
        {"clear-log", "", "", "", Takes::Nothing, nullptr, nullptr,
         [](DriverCore& c, A, R) { c.model_.ClearLog(); }},
        {"keep-log", "", "on|off", "keep that log (on from the start)", Takes::OnOff, "expected on or off",
         nullptr, [](DriverCore& c, A a, R) { c.model_.KeepLog(a.on); }},
        {"status", "", "", "the card's state, one \"name value\" a line", Takes::Nothing, nullptr, nullptr,
         [](DriverCore& c, A, R reply) { reply += c.Status(); }},
    };
    return kCommands;
}

bool DriverCore::CommandLine(std::string_view line, std::string& reply)
{
    std::string_view rest = line;
    const std::string_view name = NextWord(rest);
    // Returns false so that a caller can report and leave in one statement. "key 300" gives
    // "error: expected a byte: key 300".
    auto fail = [&](const char* why) {
        reply += "error: ";
        reply += why;
        reply += ": ";
        reply += line;
        reply += '\n';
        return false;
    };
    const auto commands = WorldCommands();
    const auto command = std::find_if(commands.begin(), commands.end(), [&](const WorldCommand& c) {
        return c.name == name || (!c.alias.empty() && c.alias == name);
    });
    if (command == commands.end()) return fail("unknown command");
    Arguments arguments;
    switch (ParseArguments(command->takes, rest, arguments)) {
    case Parsed::Ok:
        break;
    case Parsed::Bad:
        return fail(command->expected);
    case Parsed::Surplus:
        // Must come before the lookup of the texts, since both are null for these commands.
        if (command->takes == Takes::Nothing) return fail("takes no argument");
        return fail(command->surplus ? command->surplus : command->expected);
    }
    // The command's own output goes in first, so "ok" closes the reply even after a log or status
    // listing.
    command->run(*this, arguments, reply);
    reply += "ok\n";
    return true;
}

const char* DriverCore::Help()
{
    // Built on the first call and kept for the life of the program, so the returned pointer stays
    // valid.
    static const std::string text = [] {
        constexpr std::size_t kUsageWidth = 27;
        std::vector<std::pair<std::string, std::string_view>> lines;
        for (const WorldCommand& c : WorldCommands()) {
            std::string usage(c.name);
            if (!c.args.empty()) usage.append(" ").append(c.args);
            if (!c.alias.empty()) usage.append(" (or ").append(c.alias).append(")");
            // Joins the usage to the previous line: key and pwrmon become "key BYTE | pwrmon
            // BYTE". The first entry has no line to join and so always starts one.
            if (c.help.empty() && !lines.empty())
                lines.back().first.append(" | ").append(usage);
            else
                lines.emplace_back(std::move(usage), c.help);
        }
        std::string out;
        for (const auto& [usage, help] : lines) {
            out.append("  ").append(usage);
            // Pads to the help column: "sensor pt100|analog|tsic" has 24 characters and gets 3
            // spaces. A usage of 27 or more still gets one.
            out.append(usage.size() < kUsageWidth ? kUsageWidth - usage.size() : 1, ' ');
            for (const char ch : help) {
                out += ch;
                // Continues under the help column, past the two leading spaces and the usage
                // width.
                if (ch == '\n') out.append(2 + kUsageWidth, ' ');
            }
            out += '\n';
        }
        return out + "Numbers may be decimal or 0x-prefixed hexadecimal.\n";
    }();
    return text.c_str();
}

std::string DriverCore::Status() const
{
    const WdmCardModel& m = model_;
    // Longer text would be cut off at this size, so it must grow with the list of lines. The
    // arguments below must keep the order and types of the format.
    char s[640];
    std::snprintf(s, sizeof s,
                  "present %d\nrunning %d\nacquisitions %u\ntrigger %d\nsample-length %u\n"
                  "acc-count %u\nsync-divider %u\nacc-addr %u\nrefresh-time %u\n"
                  "temperature-on %d\nraw-temperature 0x%08x\nswitch-setting 0x%02x\n"
                  "key 0x%02x\npwrmon 0x%02x\nleds 0x%04x\nrelays 0x%08x\nseed %u\n"
                  "opens %u\nopen %u\nholder %lld\nheld %u\n",
                  present_ ? 1 : 0, m.Running() ? 1 : 0, m.Acquisitions(), m.TriggerSetting(),
                  unsigned(m.SampleLength()), unsigned(m.AccCount()), unsigned(m.SyncDivider()),
                  unsigned(m.AccAddr()), unsigned(m.RefreshTime()), m.TemperatureOn() ? 1 : 0,
                  unsigned(m.RawTemperature()), unsigned(m.SwitchSetting()), unsigned(m.Key()),
                  unsigned(m.PwrMon()), unsigned(m.Leds()), unsigned(m.Relays()), unsigned(m.Seed()), opens_,
                  opens_ - closes_, holderPid_, held_);
    return s;
}

}  // namespace adccard
