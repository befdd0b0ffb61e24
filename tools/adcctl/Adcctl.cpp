#include "Adcctl.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AdcPlatform.h"
#include "AdcStatus.h"
#include "CADC.h"
#include "HardwarePortSpace.h"
#include "IsaCardModel.h"
#include "LegacyCardModel.h"
#include "SimPortSpace.h"
#include "SimWdmCard.h"
#include "SvgPlot.h"

namespace adctools {

namespace {

constexpr const char* kSynopsis =
    "usage:\n"
    "  adcctl acquire [--card wdm|isa|legacy] [--port BASE] [--system] [--trigger N]\n"
    "                 [--length N] [--accumulations N] [--timeout SECONDS]\n"
    "                 [--csv FILE] [--plot FILE]\n"
    "  adcctl temp [--sensor pt100|analog|tsic] [--card ...] [--port BASE] [--system]\n"
    "  adcctl io [--leds N] [--relays N] [--key N] [--pwrmon N] [--switch N]\n"
    "            [--card ...] [--port BASE] [--system]\n";

constexpr const char* kDetails =
    "\n"
    "--port BASE is the I/O port base of the isa and legacy cards (default 0x240).\n"
    "Without --system the commands run on a simulated card, which also takes\n"
    "  --sim-polls N        state polls until an acquisition ends (default 20)\n"
    "  --sim-hold           acquisitions never end\n"
    "  --sim-temperature C  the temperature the sensor sees (default 23.5)\n"
    "  --sim-seed N         seed of the simulated signal (default 1)\n"
    "\n"
    "Numbers are decimal, or hexadecimal with a 0x prefix.\n"
    "Exit status: 0 done, 1 the card library reported a failure, 2 bad command line,\n"
    "3 the acquisition did not end within --timeout, 4 an output file could not be written.\n";

struct UsageError {
    std::string message;
};

struct Options {
    std::string command;
    std::string card = "wdm";
    long long port = 0x240;
    bool system = false;
    long long trigger = 0;
    long long length = 1024;
    long long accumulations = 16;
    double timeout = 10.0;
    std::string csv, plot;
    std::string sensor = "pt100";
    long long leds = 0x00A5, relays = 0x00123456, key = 0x5A, pwrmon = 0x3C, lswitch = 0x01;
    long long simPolls = 20;
    bool simHold = false;
    double simTemperature = 23.5;
    long long simSeed = 1;
};

// Decimal, or hexadecimal after 0x. A leading zero does not mean octal: people
// type "010" for ten.
long long Integer(const std::string& option, const char* text, long long lo, long long hi)
{
    const char* first = text;
    const char* last = text + std::strlen(text);
    int base = 10;
    if (last - first > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X')) {
        first += 2;
        base = 16;
    }
    long long v = 0;
    const auto [end, ec] = std::from_chars(first, last, v, base);
    if (first == last || ec != std::errc{} || end != last || v < lo || v > hi)
        throw UsageError{option + " wants a whole number from " + std::to_string(lo) + " to " +
                         std::to_string(hi) + ", not \"" + text + "\""};
    return v;
}

double Real(const std::string& option, const char* text, double lo, double hi)
{
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || *end || !(v >= lo && v <= hi))
        throw UsageError{option + " wants a number from " + std::to_string(lo) + " to " + std::to_string(hi) +
                         ", not \"" + text + "\""};
    return v;
}

Options Parse(int argc, const char* const* argv)
{
    Options o;
    if (argc < 2) throw UsageError{"no command given"};
    o.command = argv[1];
    std::string simOption;
    if (o.command != "acquire" && o.command != "temp" && o.command != "io")
        throw UsageError{"unknown command \"" + o.command + "\""};

    for (int i = 2; i < argc; ++i) {
        const std::string opt = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) throw UsageError{opt + " needs a value"};
            return argv[++i];
        };
        const bool acquire = o.command == "acquire", temp = o.command == "temp", io = o.command == "io";
        if (opt == "--card")
            o.card = value();
        else if (opt == "--port")
            o.port = Integer(opt, value(), 0, 0xFFFF);
        else if (opt == "--system")
            o.system = true;
        else if (opt == "--trigger" && acquire)
            o.trigger = Integer(opt, value(), 0, 255);
        else if (opt == "--length" && acquire)
            o.length = Integer(opt, value(), 1, 16300);
        else if (opt == "--accumulations" && acquire)
            o.accumulations = Integer(opt, value(), 1, 65535);
        else if (opt == "--timeout" && acquire)
            o.timeout = Real(opt, value(), 0.001, 86400);
        else if (opt == "--csv" && acquire)
            o.csv = value();
        else if (opt == "--plot" && acquire)
            o.plot = value();
        else if (opt == "--sensor" && temp)
            o.sensor = value();
        else if (opt == "--leds" && io)
            o.leds = Integer(opt, value(), 0, 0xFFFF);
        else if (opt == "--relays" && io)
            o.relays = Integer(opt, value(), 0, 0xFFFFFFFF);
        else if (opt == "--key" && io)
            o.key = Integer(opt, value(), 0, 0xFF);
        else if (opt == "--pwrmon" && io)
            o.pwrmon = Integer(opt, value(), 0, 0xFF);
        else if (opt == "--switch" && io)
            o.lswitch = Integer(opt, value(), 0, 0xFF);
        else if (opt == "--sim-polls")
            o.simPolls = Integer(opt, value(), 0, 1000000);
        else if (opt == "--sim-hold")
            o.simHold = true;
        else if (opt == "--sim-temperature")
            o.simTemperature = Real(opt, value(), -273, 2000);
        else if (opt == "--sim-seed")
            o.simSeed = Integer(opt, value(), 0, 0xFFFFFFFF);
        else
            throw UsageError{"unknown option \"" + opt + "\" for " + o.command};
        if (opt.rfind("--sim-", 0) == 0) simOption = opt;
    }
    // Silently ignoring them would let a person believe the real card was set up so.
    if (o.system && !simOption.empty())
        throw UsageError{simOption + " sets up the simulated card and does not go with --system"};
    if (o.sensor != "pt100" && o.sensor != "analog" && o.sensor != "tsic")
        throw UsageError{"--sensor is pt100, analog or tsic, not \"" + o.sensor + "\""};
    return o;
}

// The card type codes the facade knows, by the names the tool offers.
const std::map<std::string, int> kCards = {
    {"wdm", kAdcWdmCard}, {"isa", kAdcIsaCard}, {"legacy", kAdcLegacyCard}};

int SensorKind(const std::string& s)
{
    return s == "pt100" ? kAdcPt100 : s == "analog" ? kAdcAnalogChip : kAdcTsic;
}

// A simulated port card (the legacy or the ISA card) at the port base, beside the simulated
// WDM card that stands in for the device side of the platform.
struct SimPortCards {
    SimPortCards(int code, std::uint32_t seed, std::uint16_t base)
        : wdm(seed), isa(seed), legacy(seed), platform(wdm.Driver(), ports)
    {
        if (code == kAdcLegacyCard)
            ports.Attach(legacy, base, LegacyCardModel::kPorts);
        else
            ports.Attach(isa, base, IsaCardModel::kRegisters);
    }
    SimWdmCard wdm;
    SimPortSpace ports;
    IsaCardModel isa;
    LegacyCardModel legacy;
    AdcPlatform platform;
};

// What the commands run on: the system's platform, or a simulated card.
struct Target {
    int code = kAdcWdmCard;
    std::unique_ptr<SimWdmCard> wdm;
    std::unique_ptr<SimPortCards> portCards;
    AdcPlatform* platform = nullptr;
};

// The machine refuses the port card's window: say why and what would help.
struct PortsRefused {
    std::string message;
};

void CheckPortAccess(const Options& o, int code)
{
    const std::uint32_t window = code == kAdcLegacyCard ? LegacyCardModel::kPorts : IsaCardModel::kRegisters;
    const auto base = static_cast<std::uint16_t>(o.port);
    HardwarePortSpace ports;
    if (ports.Request(base, window)) return;
    char text[320];
    std::snprintf(text, sizeof text,
                  "the system refused access to I/O ports 0x%04X-0x%04X of the %s card.\n"
                  "Direct port access needs root (CAP_SYS_RAWIO) on an x86 kernel built with I/O\n"
                  "port access (ioperm). Run adcctl as root on such a system, or leave out\n"
                  "--system to use the simulated card.",
                  unsigned(base), unsigned(std::uint16_t(base + window - 1)), o.card.c_str());
    throw PortsRefused{text};
}

Target MakeTarget(const Options& o)
{
    Target t;
    const auto card = kCards.find(o.card);
    if (card == kCards.end()) throw UsageError{"--card is wdm, isa or legacy, not \"" + o.card + "\""};
    t.code = card->second;
    if (o.system) {
        if (t.code != kAdcWdmCard) CheckPortAccess(o, t.code);
        t.platform = &AdcPlatform::System();
        return t;
    }
    if (t.code != kAdcWdmCard) {
        t.portCards = std::make_unique<SimPortCards>(t.code, static_cast<std::uint32_t>(o.simSeed),
                                                     static_cast<std::uint16_t>(o.port));
        SimPortCards& sim = *t.portCards;
        const auto polls = static_cast<std::uint32_t>(o.simHold ? 0 : std::max<long long>(o.simPolls, 1));
        sim.isa.SetStateReadsUntilOver(polls);
        sim.legacy.SetStatusReadsUntilOver(polls);
        WdmCardModel converter;
        converter.SetSensor(static_cast<TemperatureSensor>(SensorKind(o.sensor)));
        converter.SetTemperature(o.simTemperature);
        sim.isa.SetTemperatureWord(static_cast<std::uint16_t>(converter.RawTemperature()));
        sim.legacy.SetTemperatureRaw(LegacyCardModel::RawForCelsius(o.simTemperature));
        t.platform = &sim.platform;
        return t;
    }
    t.wdm = std::make_unique<SimWdmCard>(static_cast<std::uint32_t>(o.simSeed));
    WdmCardModel& m = t.wdm->Model();
    m.CompleteAfterPolls(static_cast<unsigned>(o.simPolls));
    if (o.simHold) m.HoldAcquisitions();
    m.SetSensor(static_cast<TemperatureSensor>(SensorKind(o.sensor)));
    m.SetTemperature(o.simTemperature);
    t.platform = &t.wdm->Platform();
    return t;
}

bool Failed(std::ostream& err, const char* operation, int status)
{
    if (status == 0) return false;
    err << "adcctl: " << operation << " failed: " << status << " (" << AdcStatusName(status) << ")\n";
    return true;
}

struct Stats {
    std::uint32_t min, max;
    double mean;
};

Stats Summarise(const std::vector<std::uint32_t>& v)
{
    const auto [mn, mx] = std::minmax_element(v.begin(), v.end());
    double sum = 0;
    for (std::uint32_t x : v) sum += x;
    return {*mn, *mx, sum / double(v.size())};
}

std::string Seconds(double s)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", s);
    return text;
}

int Acquire(const Options& o, std::ostream& out, std::ostream& err)
{
    Target t = MakeTarget(o);
    CADC adc(*t.platform);
    const char trigger = static_cast<char>(o.trigger);
    if (Failed(err, "ADConfig", adc.ADConfig(trigger, int(o.port), t.code))) return kExitCardError;
    if (Failed(err, "ADStart",
               adc.ADStart(trigger, adc_long(o.length), adc_long(o.accumulations), int(o.port), t.code)))
        return kExitCardError;

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto lastReport = start;
    unsigned polls = 0;
    for (;;) {
        const int over = adc.IsAcqOver();
        ++polls;
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        if (over == 1) {
            err << "\racquisition over after " << Seconds(elapsed) << " (" << polls << " polls)          \n";
            break;
        }
        if (over != 0) {
            err << '\n';
            Failed(err, "IsAcqOver", over);
            return kExitCardError;
        }
        if (elapsed >= o.timeout) {
            err << "\nadcctl: timeout: the acquisition did not end within " << Seconds(o.timeout) << " ("
                << polls << " polls)\n";
            adc.ADStop();
            return kExitTimeout;
        }
        if (Clock::now() - lastReport >= std::chrono::milliseconds(100)) {
            err << "\rwaiting for the acquisition: " << Seconds(elapsed) << " of " << Seconds(o.timeout)
                << ", " << polls << " polls" << std::flush;
            lastReport = Clock::now();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    // The arrays hold the stored length (one point at least); the legacy card
    // delivers as many points as it holds.
    std::size_t points = static_cast<std::size_t>(std::max<adc_long>(adc.GetAdAcqlen(), 1));
    // The card's words are adc_ulong, unsigned long where that is 32 bits.
    std::vector<adc_ulong> read1(points), read2(points);
    if (Failed(err, "DataRead", adc.DataRead(read1.data(), read2.data()))) return kExitCardError;
    std::vector<std::uint32_t> word1(read1.begin(), read1.end()), word2(read2.begin(), read2.end());
    if (t.code == kAdcLegacyCard) {
        points = std::min(points, static_cast<std::size_t>(std::max<adc_long>(adc.GetRealAcqNum(), 0)));
        word1.resize(points);
        word2.resize(points);
    }
    if (Failed(err, "ADStop", adc.ADStop())) return kExitCardError;

    // The WDM card is told the count less one; the other cards the count itself.
    const long accumulations =
        adc.GetAdAcqnum() + (t.code == kAdcLegacyCard || t.code == kAdcIsaCard ? 0 : 1);
    out << "acquired " << points << " points x " << accumulations << " accumulations on the "
        << (o.system ? "" : "simulated ") << o.card << " card (trigger " << o.trigger << ")\n";
    const Stats s1 = Summarise(word1), s2 = Summarise(word2);
    out << "word 1: min " << s1.min << ", mean " << s1.mean << ", max " << s1.max << '\n';
    out << "word 2: min " << s2.min << ", mean " << s2.mean << ", max " << s2.max << '\n';

    if (!o.csv.empty()) {
        std::ofstream csv(o.csv);
        csv << "point,word1,word2\n";
        for (std::size_t i = 0; i < points; ++i) csv << i << ',' << word1[i] << ',' << word2[i] << '\n';
        csv.close();
        if (!csv) {
            err << "adcctl: cannot write " << o.csv << ": " << std::strerror(errno) << '\n';
            return kExitFile;
        }
        out << "CSV: " << o.csv << '\n';
    }
    if (!o.plot.empty()) {
        std::ofstream svg(o.plot);
        WriteSvgPlot(svg,
                     std::to_string(points) + " points, " + std::to_string(accumulations) + " accumulations",
                     {{"word 1", &word1, "#1f77b4"}, {"word 2", &word2, "#d62728"}});
        svg.close();
        if (!svg) {
            err << "adcctl: cannot write " << o.plot << ": " << std::strerror(errno) << '\n';
            return kExitFile;
        }
        out << "plot: " << o.plot << '\n';
    }
    return kExitOk;
}

int Temperature(const Options& o, std::ostream& out, std::ostream& err)
{
    Target t = MakeTarget(o);
    CADC adc(*t.platform);
    if (Failed(err, "ADConfig", adc.ADConfig(0, int(o.port), t.code))) return kExitCardError;
    float celsius = 0;
    if (Failed(err, "ReadTem", adc.ReadTem(celsius, SensorKind(o.sensor)))) return kExitCardError;
    out << "temperature (" << o.sensor << "): " << celsius << " °C\n";
    return kExitOk;
}

std::string Hex(unsigned long v, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*lX", digits, v);
    return text;
}

int Io(const Options& o, std::ostream& out, std::ostream& err)
{
    Target t = MakeTarget(o);
    CADC adc(*t.platform);
    if (Failed(err, "ADConfig", adc.ADConfig(0, int(o.port), t.code))) return kExitCardError;

    auto line = [&](const char* name, unsigned long wrote, unsigned long read, int digits) {
        out << name << std::string(16 - std::strlen(name), ' ') << "wrote " << Hex(wrote, digits) << "  read "
            << Hex(read, digits) << '\n';
    };
    unsigned short leds = 0;
    adc_ulong relays = 0;
    unsigned char key = 0, pwrmon = 0, status = 0;
    if (Failed(err, "WriteLED", adc.WriteLED(static_cast<unsigned short>(o.leds)))) return kExitCardError;
    if (Failed(err, "ReadLED", adc.ReadLED(leds))) return kExitCardError;
    line("LEDs", static_cast<unsigned long>(o.leds), leds, 4);
    if (Failed(err, "WriteRelay", adc.WriteRelay(static_cast<adc_ulong>(o.relays)))) return kExitCardError;
    if (Failed(err, "ReadRelay", adc.ReadRelay(relays))) return kExitCardError;
    line("relays (24 bit)", static_cast<unsigned long>(o.relays), relays & 0xFFFFFF, 8);
    if (Failed(err, "WriteKey", adc.WriteKey(static_cast<unsigned char>(o.key)))) return kExitCardError;
    if (Failed(err, "ReadKey", adc.ReadKey(key))) return kExitCardError;
    line("key", static_cast<unsigned long>(o.key), key, 2);
    if (Failed(err, "WritePwrMon", adc.WritePwrMon(static_cast<unsigned char>(o.pwrmon))))
        return kExitCardError;
    if (Failed(err, "ReadPwrMon", adc.ReadPwrMon(pwrmon))) return kExitCardError;
    line("power monitor", static_cast<unsigned long>(o.pwrmon), pwrmon, 2);
    if (Failed(err, "WriteLSwitch", adc.WriteLSwitch(static_cast<unsigned char>(o.lswitch))))
        return kExitCardError;
    if (Failed(err, "ReadLSwitch", adc.ReadLSwitch(status))) return kExitCardError;
    line("optical switch", static_cast<unsigned long>(o.lswitch), status, 2);
    out << "optical switch ready: " << (adc.IsLSwitchReady() == 1 ? "yes" : "no")
        << ", success: " << (adc.IsLSwitchSuccess(1) == 1 ? "yes" : "no") << '\n';
    return kExitOk;
}

}  // namespace

int RunAdcctl(int argc, const char* const* argv, std::ostream& out, std::ostream& err)
{
    // Asking for help anywhere on the line is answered before anything is checked.
    for (int i = 1; i < argc; ++i) {
        const bool help = std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0 ||
                          (i == 1 && std::strcmp(argv[i], "help") == 0);
        if (help) {
            out << kSynopsis << kDetails;
            return kExitOk;
        }
    }
    try {
        const Options o = Parse(argc, argv);
        if (o.command == "acquire") return Acquire(o, out, err);
        if (o.command == "temp") return Temperature(o, out, err);
        return Io(o, out, err);
    } catch (const UsageError& e) {
        err << "adcctl: " << e.message << "\n" << kSynopsis << "(adcctl --help tells more)\n";
        return kExitUsage;
    } catch (const PortsRefused& e) {
        err << "adcctl: " << e.message << '\n';
        return kExitCardError;
    } catch (const std::exception& e) {
        err << "adcctl: " << e.what() << '\n';
        return kExitCardError;
    }
}

}  // namespace adctools
