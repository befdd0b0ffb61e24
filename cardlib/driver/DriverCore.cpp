#include "DriverCore.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace {

constexpr std::uint32_t kRecordBytes = 8;

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

std::string_view NextWord(std::string_view& s)
{
    s = Trim(s);
    const auto end = s.find_first_of(" \t");
    std::string_view word = s.substr(0, end);
    s = end == std::string_view::npos ? std::string_view{} : Trim(s.substr(end));
    return word;
}

template <typename T>
bool ParseNumber(std::string_view s, T& value)
{
    int base = 10;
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

}  // namespace

DriverCore::DriverCore(std::uint32_t seed) : model_(seed) {}

int DriverCore::Control(Opening& opening, adc_control_request& request)
{
    opening.ended = false;
    request.returned = 0;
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

int DriverCore::Read(Opening& opening, std::uint64_t offset, std::size_t size, std::vector<std::uint8_t>& out)
{
    out.clear();
    if (offset % kRecordBytes != 0 || size % kRecordBytes != 0) return EINVAL;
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
    if (end > 0xFFFFFFFFu) return EINVAL;
    std::vector<std::uint8_t> all(end);
    std::uint32_t got = 0;
    if (!model_.Read(all.data(), static_cast<std::uint32_t>(end), got)) return EIO;
    if (got > offset) out.assign(all.begin() + static_cast<std::ptrdiff_t>(offset), all.begin() + got);
    // A read that delivered nothing has told its reader the end already.
    if (out.size() < size && (offset > 0 || !out.empty())) opening.ended = true;
    return 0;
}

bool DriverCore::TakeStall()
{
    if (stalls_ == 0) return false;
    --stalls_;
    ++held_;
    return true;
}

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

bool DriverCore::CommandLine(std::string_view line, std::string& reply)
{
    std::string_view rest = line;
    const std::string_view cmd = NextWord(rest);
    auto fail = [&](const char* why) {
        reply += "error: ";
        reply += why;
        reply += ": ";
        reply += line;
        reply += '\n';
        return false;
    };
    auto done = [&] {
        reply += "ok\n";
        return true;
    };
    auto none = [&] { return rest.empty(); };
    auto number = [&](auto& value) { return ParseNumber(NextWord(rest), value); };
    auto byte = [&](std::uint8_t& value) {
        unsigned v;
        if (!number(v) || v > 0xFF) return false;
        value = static_cast<std::uint8_t>(v);
        return true;
    };
    auto onOff = [&](bool& value) {
        const std::string_view w = NextWord(rest);
        value = w == "on";
        return w == "on" || w == "off";
    };

    if (cmd == "sensor") {
        const std::string_view w = NextWord(rest);
        TemperatureSensor s;
        if (w == "pt100")
            s = TemperatureSensor::Pt100;
        else if (w == "analog")
            s = TemperatureSensor::AnalogChip;
        else if (w == "tsic")
            s = TemperatureSensor::Tsic506;
        else
            return fail("expected pt100, analog or tsic");
        if (!none()) return fail("one sensor only");
        model_.SetSensor(s);
        return done();
    }
    if (cmd == "temperature") {
        double c;
        if (!ParseReal(NextWord(rest), c) || !none()) return fail("expected degrees Celsius");
        model_.SetTemperature(c);
        return done();
    }
    if (cmd == "raw-temperature") {
        std::uint32_t w;
        if (!number(w) || !none()) return fail("expected a 32-bit word");
        model_.SetRawTemperature(w);
        return done();
    }
    if (cmd == "corrupt-parity" || cmd == "refuse-reads" || cmd == "keep-log") {
        bool on;
        if (!onOff(on) || !none()) return fail("expected on or off");
        if (cmd == "corrupt-parity")
            model_.CorruptParity(on);
        else if (cmd == "refuse-reads")
            model_.RefuseReads(on);
        else
            model_.KeepLog(on);
        return done();
    }
    if (cmd == "switch-status" || cmd == "key" || cmd == "pwrmon") {
        std::uint8_t v;
        if (!byte(v) || !none()) return fail("expected a byte");
        if (cmd == "switch-status")
            model_.SetSwitchStatus(v);
        else if (cmd == "key")
            model_.SetKey(v);
        else
            model_.SetPwrMon(v);
        return done();
    }
    if (cmd == "complete-after") {
        unsigned n;
        if (!number(n) || !none()) return fail("expected a number of state polls");
        model_.CompleteAfterPolls(n);
        return done();
    }
    if (cmd == "refuse") {
        unsigned n;
        if (!number(n) || !none()) return fail("expected a request number (1: the next; 0: none)");
        model_.RefuseRequest(n);
        return done();
    }
    if (cmd == "refuse-code") {
        std::uint32_t code;
        if (!number(code) || !none()) return fail("expected a control code");
        model_.RefuseCode(code);
        return done();
    }
    if (cmd == "answer-bytes") {
        std::uint32_t code, n;
        if (!number(code) || !number(n) || !none()) return fail("expected a control code and a byte count");
        model_.AnswerBytes(code, n);
        return done();
    }
    if (cmd == "overstate") {
        std::uint32_t n;
        if (!number(n) || !none()) return fail("expected a byte count");
        model_.OverstateAnswers(n);
        return done();
    }
    static constexpr std::string_view kBare[] = {"hold",  "fire", "end",       "absent", "present",
                                                 "stall", "log",  "clear-log", "status"};
    if (std::find(std::begin(kBare), std::end(kBare), cmd) == std::end(kBare)) return fail("unknown command");
    if (!none()) return fail("takes no argument");
    if (cmd == "hold") {
        model_.HoldAcquisitions();
    } else if (cmd == "fire" || cmd == "end") {
        model_.FireAcquisition();
    } else if (cmd == "absent" || cmd == "present") {
        present_ = cmd == "present";
    } else if (cmd == "stall") {
        ++stalls_;
    } else if (cmd == "log") {
        for (const CardRequest& r : model_.Log()) reply += WdmCardModel::Describe(r) + '\n';
    } else if (cmd == "clear-log") {
        model_.ClearLog();
    } else if (cmd == "status") {
        reply += Status();
    } else {
        return fail("unknown command");
    }
    return done();
}

const char* DriverCore::Help()
{
    return "  sensor pt100|analog|tsic   the temperature sensor fitted\n"
           "  temperature C              the temperature it sees, in degrees Celsius\n"
           "  raw-temperature WORD       the exact word the temperature request answers\n"
           "  corrupt-parity on|off      the digital sensor's parity bits arrive inverted\n"
           "  switch-status BYTE         the optical switch's status byte\n"
           "  key BYTE | pwrmon BYTE     the key and power-monitor lines\n"
           "  complete-after POLLS       acquisitions end at that state poll (0: at once)\n"
           "  hold | fire (or end)       acquisitions run until fired; end the running one\n"
           "  refuse N                   request N from now fails (1: the next, 0: none)\n"
           "  refuse-code CODE           every request of that control code fails\n"
           "  refuse-reads on|off        data reads fail\n"
           "  answer-bytes CODE N        answer only N bytes to that code\n"
           "  overstate N                claim N bytes more than answered\n"
           "  absent | present           the card's entry goes or comes back\n"
           "  stall                      the next request gets no answer until the driver stops\n"
           "                             (status counts those held so far as \"held\")\n"
           "  log | clear-log            the requests the card saw, one a line\n"
           "  keep-log on|off            keep that log (on from the start)\n"
           "  status                     the card's state, one \"name value\" a line\n"
           "Numbers may be decimal or 0x-prefixed hexadecimal.\n";
}

std::string DriverCore::Status() const
{
    const WdmCardModel& m = model_;
    char s[640];
    std::snprintf(s, sizeof s,
                  "present %d\nrunning %d\nacquisitions %u\ntrigger %d\nsample-length %u\n"
                  "acc-count %u\nsync-divider %u\nacc-addr %u\nrefresh-time %u\n"
                  "temperature-on %d\nraw-temperature 0x%08x\nswitch-setting 0x%02x\n"
                  "key 0x%02x\npwrmon 0x%02x\nleds 0x%04x\nrelays 0x%08x\nseed %u\n"
                  "opens %u\nopen %u\nheld %u\n",
                  present_ ? 1 : 0, m.Running() ? 1 : 0, m.Acquisitions(), m.TriggerSetting(),
                  unsigned(m.SampleLength()), unsigned(m.AccCount()), unsigned(m.SyncDivider()),
                  unsigned(m.AccAddr()), unsigned(m.RefreshTime()), m.TemperatureOn() ? 1 : 0,
                  unsigned(m.RawTemperature()), unsigned(m.SwitchSetting()), unsigned(m.Key()),
                  unsigned(m.PwrMon()), unsigned(m.Leds()), unsigned(m.Relays()), unsigned(m.Seed()), opens_,
                  opens_ - closes_, held_);
    return s;
}
