#include "Adcctl.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AdcPlatform.h"
#include "AdcStatus.h"
#include "CADC.h"
#include "CADIO.h"
#include "CardKind.h"
#include "HardwarePortSpace.h"
#include "IsaCardModel.h"
#include "JsonObject.h"
#include "LegacyCardModel.h"
#include "OutputFile.h"
#include "ProgramCommandLine.h"
#include "RunCommand.h"
#include "SimPortSpace.h"
#include "SimWdmCard.h"
#include "SvgPlot.h"
#include "ToolPlatform.h"
#include "WdmCardModel.h"

namespace adctools {

namespace {

struct UsageError {
    std::string message;
};

struct Options {
    std::string command;
    std::string card = "wdm";
    long long port = 0x240;
    bool system = false;
    std::string deviceRoot;
    long long trigger = 0;
    long long length = 1024;
    long long accumulations = 16;
    double timeout = 10.0;
    std::string csv, plot;
    std::string sensor = "pt100";
    long long leds = 0x00A5, relays = 0x00123456, key = 0x5A, pwrmon = 0x3C, lswitch = 0x01;
    // The simulated card starts as the driver's does.
    long long simPolls = WdmCardModel::kDefaultCompleteAfterPolls;
    bool simHold = false;
    double simTemperature = WdmCardModel::kDefaultCelsius;
    long long simSeed = 1;
    bool json = false;
    bool portGiven = false;     // --port on the line, not its default
    bool progressLine = false;  // standard error is a terminal: redraw a progress line
    // A run: more than one acquisition, or any into an HDF5 file.
    long long count = 1;
    double interval = 0;
    std::string hdf5;
    long long compress = 1;
    bool append = false, force = false;
    std::string commandLine;
};

// What the card library knows of the card the line names (a name Choice took).
const adccard::CardKind& KindOf(const Options& o) { return *adccard::FindCardKind(o.card.c_str()); }

std::vector<const adccard::CardKind*> AllKinds()
{
    std::size_t count = 0;
    const adccard::CardKind* kinds = adccard::CardKinds(count);
    std::vector<const adccard::CardKind*> all;
    for (std::size_t i = 0; i < count; ++i) all.push_back(&kinds[i]);
    return all;
}

std::vector<std::string> CardNames()
{
    // The simulated WDM card first: it is the default.
    std::vector<std::string> names;
    for (const adccard::CardKind* kind : AllKinds()) names.insert(names.begin(), kind->name);
    return names;
}

using KindRange = adccard::ValueRange adccard::CardKind::*;

// The range that takes every card's: what the option itself accepts before the
// card is known.
adccard::ValueRange Widest(KindRange range)
{
    adccard::ValueRange widest = AllKinds().front()->*range;
    for (const adccard::CardKind* kind : AllKinds()) {
        widest.lowest = std::min(widest.lowest, (kind->*range).lowest);
        widest.highest = std::max(widest.highest, (kind->*range).highest);
    }
    return widest;
}

// "128 to 16300 on the wdm and isa cards, 1 to 32000 on the legacy card", or
// "0 to 255" where every card takes the same.
std::string RangesByCard(KindRange range)
{
    std::vector<std::pair<adccard::ValueRange, std::vector<std::string>>> groups;
    for (const std::string& name : CardNames()) {
        const adccard::ValueRange r = adccard::FindCardKind(name.c_str())->*range;
        auto same = std::find_if(groups.begin(), groups.end(), [&](const auto& g) {
            return g.first.lowest == r.lowest && g.first.highest == r.highest;
        });
        if (same == groups.end())
            groups.push_back({r, {name}});
        else
            same->second.push_back(name);
    }
    auto span = [](const adccard::ValueRange& r) {
        return std::to_string(r.lowest) + " to " + std::to_string(r.highest);
    };
    if (groups.size() == 1) return span(groups.front().first);
    std::string text;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const std::vector<std::string>& names = groups[g].second;
        text += (g == 0 ? "" : ", ") + span(groups[g].first) + " on the ";
        for (std::size_t i = 0; i < names.size(); ++i)
            text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
        text += names.size() == 1 ? " card" : " cards";
    }
    return text;
}

std::string Celsius(float v)
{
    std::ostringstream text;
    text << v;
    return text.str();
}

// Each sensor's span, for --help: a reading at either end is not a temperature.
std::string SensorRanges()
{
    std::size_t count = 0;
    const adccard::SensorKind* sensors = adccard::SensorKinds(count);
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += std::string("  ") + sensors[i].name + std::string(8 - std::strlen(sensors[i].name), ' ') +
                Celsius(sensors[i].lowest) + " to " + Celsius(sensors[i].highest) + " °C (" +
                sensors[i].title + ")\n";
    // A card whose converter ends elsewhere.
    for (const adccard::CardKind* kind : AllKinds())
        for (std::size_t i = 0; i < count; ++i) {
            const adccard::SensorKind* own = adccard::SensorOn(*kind, sensors[i].code);
            if (own && own != &sensors[i])
                text += std::string("  ") + own->name + " on the " + kind->name +
                        " card: " + Celsius(own->lowest) + " to " + Celsius(own->highest) + " °C\n";
        }
    return text;
}

// A whole number from lo to hi; help shows the default as people would type it.
void Integer(CLI::App& app, const std::string& name, long long& target, long long lo, long long hi,
             const std::string& what, bool hex = false, const char* type = "N")
{
    char shown[32];
    std::snprintf(shown, sizeof shown, hex ? "0x%llX" : "%lld", target);
    app.add_option_function<std::string>(
           name,
           [&target, name, lo, hi](const std::string& text) {
               const std::optional<long long> v = adccmdline::WholeNumber(text);
               if (!v || *v < lo || *v > hi)
                   throw CLI::ValidationError(name + " wants a whole number from " + std::to_string(lo) +
                                              " to " + std::to_string(hi) + ", not \"" + text + "\"");
               target = *v;
           },
           what)
        ->type_name(type)
        ->default_str(shown);
}

// A number as people write it (0.001, 86400), not with six fixed decimals.
std::string Shown(double v)
{
    std::ostringstream text;
    text << v;
    return text.str();
}

void Real(CLI::App& app, const std::string& name, const char* type, double& target, double lo, double hi,
          const std::string& what)
{
    app.add_option_function<std::string>(
           name,
           [&target, name, lo, hi](const std::string& text) {
               char* end = nullptr;
               const double v = std::strtod(text.c_str(), &end);
               if (end == text.c_str() || *end || !(v >= lo && v <= hi))
                   throw CLI::ValidationError(name + " wants a number from " + Shown(lo) + " to " +
                                              Shown(hi) + ", not \"" + text + "\"");
               target = v;
           },
           what)
        ->type_name(type)
        ->default_str(Shown(target));
}

// One of a few names.
void Choice(CLI::App& app, const std::string& name, const char* type, std::string& target,
            const std::vector<std::string>& names, const std::string& what)
{
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i)
        list += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    app.add_option_function<std::string>(
           name,
           [&target, name, names, list](const std::string& text) {
               if (std::find(names.begin(), names.end(), text) == names.end())
                   throw CLI::ValidationError(name + " is " + list + ", not \"" + text + "\"");
               target = text;
           },
           what + ": " + list)
        ->type_name(type)
        ->default_str(target);
}

// A file to write, or - for standard output.
void OutputName(CLI::App& app, const std::string& name, std::string& target, const std::string& what)
{
    app.add_option_function<std::string>(
           name,
           [&target, name](const std::string& path) {
               if (path.empty())
                   throw CLI::ValidationError(name + " wants a file name, or - for standard output");
               target = path;
           },
           what + " (- for standard output)")
        ->type_name("FILE");
}

// The command line of adcctl: options every command takes on the program, the
// rest on their commands, which hand what they do not know up to the program.
void DescribeCommandLine(CLI::App& app, Options& o)
{
    adccmdline::SetUpProgram(app);
    app.get_help_ptr()->description("show every option of every command and exit");
    app.fallthrough();
    app.footer(
        "Without --system the commands run on a simulated card, which the options\n"
        "starting with --sim- set up. Numbers are decimal, or hexadecimal with a 0x\n"
        "prefix (a leading zero is not octal). --help or -h anywhere on the line shows\n"
        "this help.\n"
        "\n"
        "A sensor tells temperatures apart strictly inside its span; a reading at\n"
        "either end is a saturated sensor (or one beyond it, or not connected) and is\n"
        "reported as out of range, not shown as a temperature:\n" +
        SensorRanges() +
        "\n"
        "Exit status: 0 done, 1 the card library reported a failure, 2 bad command\n"
        "line, 3 the acquisition (or a request to the card) did not end within\n"
        "--timeout, 4 an output could not be written, 5 the temperature read is out\n"
        "of the sensor's range, 130 (143, 129) interrupted by Ctrl-C (SIGTERM,\n"
        "SIGHUP): the running acquisition was stopped first. A CSV or SVG file is put\n"
        "in place only when the whole run succeeded.\n"
        "\n"
        "A run (acquire --count, --hdf5) ends with the same statuses, 4 also when its\n"
        "file is full; its HDF5 file keeps every acquisition completed, and the file's\n"
        "attribute run_end says how the run ended.");

    Choice(app, "--card", "CARD", o.card, CardNames(), "the card");
    Integer(app, "--port", o.port, 0, 0xFFFF, "the I/O port base of the isa and legacy cards", true, "BASE");
    app.add_flag("--system", o.system, "use the system's own card instead of a simulated one");
    app.add_option_function<std::string>(
           "--device-root",
           [&o](const std::string& dir) {
               if (dir.empty()) throw CLI::ValidationError("--device-root wants a folder, not an empty name");
               o.deviceRoot = dir;
           },
           "look for the system's cards under DIR, where a driver started without root serves them "
           "(implies --system; otherwise $ADC_DEVICE_ROOT, else /dev/adc)")
        ->type_name("DIR");
    Integer(app, "--sim-polls", o.simPolls, 0, 1000000,
            "simulated card: state polls until an acquisition ends");
    app.add_flag("--sim-hold", o.simHold, "simulated card: acquisitions never end");
    // The bounds the driver's world side keeps: what none of the sensors can
    // present would come back as a different, saturated reading.
    Real(app, "--sim-temperature", "C", o.simTemperature, adccard::WdmCardCore::LowestTemperature(),
         adccard::WdmCardCore::HighestTemperature(),
         "simulated card: the temperature the sensor sees, in degrees Celsius");
    Integer(app, "--sim-seed", o.simSeed, 0, 0xFFFFFFFF, "simulated card: the seed of its signal");

    CLI::App* acquire = app.add_subcommand(
        "acquire", "run one acquisition and summarise its points, or a run of them (--count, --hdf5)");
    using adccard::CardKind;
    const adccard::ValueRange trigger = Widest(&CardKind::trigger), length = Widest(&CardKind::length),
                              accumulations = Widest(&CardKind::accumulations);
    Integer(*acquire, "--trigger", o.trigger, trigger.lowest, trigger.highest,
            "the trigger mode: " + RangesByCard(&CardKind::trigger));
    Integer(*acquire, "--length", o.length, length.lowest, length.highest,
            "sample points: " + RangesByCard(&CardKind::length));
    Integer(*acquire, "--accumulations", o.accumulations, accumulations.lowest, accumulations.highest,
            "acquisitions accumulated into each point: " + RangesByCard(&CardKind::accumulations));
    Real(*acquire, "--timeout", "SECONDS", o.timeout, 0.001, 86400,
         "how long the card may take, from opening it to the acquisition's end (a request that does "
         "not return included)");
    OutputName(*acquire, "--csv", o.csv, "write the points to FILE as CSV");
    OutputName(*acquire, "--plot", o.plot, "draw the points' two words into FILE as SVG");
    acquire->add_flag("--json", o.json, "print the summary as one JSON object");
    Integer(*acquire, "--count", o.count, 0, 1000000000,
            "acquisitions in a run, the card configured once (0: until Ctrl-C or SIGTERM)");
    Real(*acquire, "--interval", "SECONDS", o.interval, 0, 86400,
         "the least time from one start of a run to the next (0: back to back)");
    Choice(*acquire, "--sensor", "SENSOR", o.sensor, {"pt100", "analog", "tsic"},
           "the sensor whose temperature a run records");
    acquire
        ->add_option_function<std::string>(
            "--hdf5",
            [&o](const std::string& path) {
                if (path.empty() || path == "-")
                    throw CLI::ValidationError("--hdf5 wants a file name (an HDF5 file cannot go to a pipe)");
                o.hdf5 = path;
            },
            "write the run to FILE as HDF5, flushed after every acquisition, readable while it grows")
        ->type_name("FILE");
    Integer(*acquire, "--compress", o.compress, 0, 9, "the deflate level of --hdf5 (0: none)", false,
            "LEVEL");
    acquire->add_flag("--append", o.append, "add the run to an existing --hdf5 file of the same settings");
    acquire->add_flag("--force", o.force, "replace an existing --hdf5 file");

    CLI::App* temp = app.add_subcommand("temp", "read the instrument's temperature");
    Choice(*temp, "--sensor", "SENSOR", o.sensor, {"pt100", "analog", "tsic"},
           "the sensor (its range: see below)");
    temp->add_flag("--json", o.json, "print the reading as one JSON object");

    CLI::App* list = app.add_subcommand("list", "show the system's cards: index, device, what serves it");
    list->add_flag("--json", o.json, "print the cards as one JSON object");

    CLI::App* io = app.add_subcommand("io", "write every peripheral line and read it back");
    Integer(*io, "--leds", o.leds, 0, 0xFFFF, "the LEDs to write", true);
    Integer(*io, "--relays", o.relays, 0, 0xFFFFFF, "the relays to write (24 bits)", true);
    Integer(*io, "--key", o.key, 0, 0xFF, "the key lines to write", true);
    Integer(*io, "--pwrmon", o.pwrmon, 0, 0xFF, "the power-monitor lines to write", true);
    Integer(*io, "--switch", o.lswitch, 0, 0xFF, "the optical switch's position to write", true);
    io->add_flag("--json", o.json, "print the lines as one JSON object");
}

// A number the option took, checked against what the card the line names takes.
void CheckOnCard(const Options& o, const char* option, long long value, KindRange range, const char* what)
{
    const adccard::ValueRange r = KindOf(o).*range;
    if (r.Contains(value)) return;
    throw UsageError{std::string(option) + " " + std::to_string(value) + " is outside the " + o.card +
                     " card's range: it takes " + std::to_string(r.lowest) + " to " +
                     std::to_string(r.highest) + " " + what};
}

// Parses into `o`; false when the line asked for the version, which is then printed.
bool Parse(CLI::App& app, int argc, const char* const* argv, Options& o, std::ostream& out)
{
    using adccmdline::ParseOutcome;
    const ParseOutcome p = adccmdline::Parse(app, argc, argv);
    const std::vector<CLI::App*> given = app.get_subcommands();
    switch (p.kind) {
    case ParseOutcome::VersionAsked:
        out << p.text << '\n';
        return false;
    case ParseOutcome::MissingValue:
        throw UsageError{p.word + " needs a value"};
    case ParseOutcome::Invalid:
        throw UsageError{p.text};
    case ParseOutcome::Unexpected: {
        // A word before the command is taken for the command.
        if (given.empty()) throw UsageError{"unknown command \"" + p.word + "\""};
        const char* const* command = std::find(argv + 1, argv + argc, given.front()->get_name());
        if (std::find(argv + 1, command, p.word) != command)
            throw UsageError{"unknown command \"" + p.word + "\""};
        throw UsageError{"unknown option \"" + p.word + "\" for " + given.front()->get_name()};
    }
    case ParseOutcome::HelpAsked:
    case ParseOutcome::Run:
        break;
    }
    if (given.empty()) throw UsageError{"no command given"};
    o.command = given.front()->get_name();
    const adccard::CardKind& kind = KindOf(o);
    o.portGiven = app.get_option("--port")->count() > 0;

    // Silently ignoring them would let a person believe the real card was set up so.
    const char* systemBy = !o.deviceRoot.empty() ? "--device-root"
                           : o.command == "list" ? "list"
                                                 : "--system";
    o.system = o.system || !o.deviceRoot.empty() || o.command == "list";
    std::string simOption;
    for (const CLI::Option* option : app.parse_order())
        if (option->get_name().rfind("--sim-", 0) == 0) simOption = option->get_name();
    if (o.system && !simOption.empty())
        throw UsageError{simOption + " sets up the simulated card and does not go with " + systemBy};
    // The library takes port addresses modulo 0x10000, so such a window would go
    // on at port 0: a base no card can have.
    if (kind.portCard && o.port + kind.portWindow - 1 > 0xFFFF) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "--port 0x%llX would put the %s card's %u ports past 0xFFFF; its highest base is 0x%X",
                      o.port, o.card.c_str(), kind.portWindow, 0x10000 - kind.portWindow);
        throw UsageError{text};
    }
    // Silently ignored, it would let a person believe the card was found there.
    if (!kind.portCard && o.portGiven)
        throw UsageError{"--port does not apply to the " + o.card +
                         " card: its driver finds it; the port base is the isa and legacy cards'"};
    if (o.command == "acquire") {
        using adccard::CardKind;
        CheckOnCard(o, "--trigger", o.trigger, &CardKind::trigger, "as the trigger mode");
        CheckOnCard(o, "--length", o.length, &CardKind::length, "sample points");
        CheckOnCard(o, "--accumulations", o.accumulations, &CardKind::accumulations, "accumulations");
    }
    if (kind.portCard && (o.command == "list" || !o.deviceRoot.empty()))
        throw UsageError{std::string(systemBy) + " is about the cards a driver serves; the " + o.card +
                         " card has none and is reached at its --port"};
    return true;
}

int SensorKind(const std::string& s) { return adccard::FindSensorKind(s.c_str())->code; }

// A simulated port card (the legacy or the ISA card) at the port base, beside the simulated
// WDM card that stands in for the device side of the platform.
struct SimPortCards {
    SimPortCards(int code, std::uint32_t seed, std::uint16_t base)
        : wdm(seed), isa(seed), legacy(seed), platform(wdm.Driver(), ports)
    {
        const unsigned window = adccard::CardKindOf(code).portWindow;
        if (code == kAdcLegacyCard)
            ports.Attach(legacy, base, window);
        else
            ports.Attach(isa, base, window);
    }
    SimWdmCard wdm;
    SimPortSpace ports;
    IsaCardModel isa;
    LegacyCardModel legacy;
    AdcPlatform platform;
};

// The system's cards looked for in a folder of the user's choosing.
struct SystemUnder {
    explicit SystemUnder(std::unique_ptr<DeviceAccess> access)
        : device(std::move(access)), platform(*device, ports)
    {
    }
    std::unique_ptr<DeviceAccess> device;
    HardwarePortSpace ports;
    AdcPlatform platform;
};

// What the commands run on: the system's platform, or a simulated card.
struct Target {
    int code = 0;  // the card type code of the kind the line names
    std::unique_ptr<SimWdmCard> wdm;
    std::unique_ptr<SimPortCards> portCards;
    std::unique_ptr<SystemUnder> systemUnder;
    AdcPlatform* platform = nullptr;
};

// The machine refuses the port card's window: say why and what would help.
struct PortsRefused {
    std::string message;
};

void CheckPortAccess(const Options& o)
{
    const std::uint32_t window = KindOf(o).portWindow;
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
    t.code = KindOf(o).code;
    if (o.system) {
        if (KindOf(o).portCard) CheckPortAccess(o);
        if (o.deviceRoot.empty()) {
            t.platform = &AdcPlatform::System();
            return t;
        }
        std::string why;
        std::unique_ptr<DeviceAccess> access = DeviceAccessUnder(o.deviceRoot, why);
        if (!access) throw UsageError{why};
        t.systemUnder = std::make_unique<SystemUnder>(std::move(access));
        t.platform = &t.systemUnder->platform;
        return t;
    }
    if (KindOf(o).portCard) {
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
    err << "adcctl: " << operation << " failed: " << status << " (" << AdcStatusNameFor(status, operation)
        << ")\n";
    return true;
}

// Why no card could be had, where the device layer knows; nothing when it does not.
void ExplainNoCard(std::ostream& err, const DeviceAccess::Failure& why)
{
    using F = DeviceAccess::Failure;
    const std::string where = why.where;
    switch (why.reason) {
    case F::kNotFound:
        if (where.empty()) {
            err << "adcctl: no card found: no driver serves one\n";
            break;
        }
        err << "adcctl: no card found in " << where << ": no driver serves a card there.\n"
            << "Start one (adc-card-driverd), or name the folder one serves with --device-root DIR\n"
            << "or the variable ADC_DEVICE_ROOT.\n";
        break;
    case F::kBusy:
        err << "adcctl: the card is in use by another program";
        if (why.holder > 0) err << " (process " << why.holder << ")";
        err << "; it is free again once that program closes it\n";
        break;
    case F::kDenied:
        err << "adcctl: this user may not reach the card" << (where.empty() ? "" : " at " + where) << ": "
            << SystemErrorText(why.systemError)
            << ".\nadc-card-driverd serves its card to the user who started it, unless given "
               "--allow-other.\n";
        break;
    case F::kRemoved:
        err << "adcctl: the card went away while this program had it open\n";
        break;
    case F::kNotACard:
        err << "adcctl: " << where << ": " << DeviceKind(why.where) << '\n';
        break;
    case F::kOther:
        err << "adcctl: cannot open the card" << (where.empty() ? "" : " at " + where) << ": "
            << SystemErrorText(why.systemError) << '\n';
        break;
    default:
        break;
    }
}

// Configuring is where the card is first looked for and opened.
bool ConfigFailed(std::ostream& err, const Target& t, int status)
{
    if (!Failed(err, "ADConfig", status)) return false;
    if (!adccard::CardKindOf(t.code).portCard) ExplainNoCard(err, t.platform->Device().LastFailure());
    return true;
}

// What every --json object starts with: which card answered.
JsonObject CardJson(const Options& o) { return JsonObject().Add("card", o.card).Add("simulated", !o.system); }

struct Stats {
    adc_ulong min, max;
    double mean;
};

Stats Summarise(const std::vector<adc_ulong>& v)
{
    const auto [mn, mx] = std::minmax_element(v.begin(), v.end());
    double sum = 0;
    for (adc_ulong x : v) sum += x;
    return {*mn, *mx, sum / double(v.size())};
}

std::string Seconds(double s)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", s);
    return text;
}

// What the command's thread and the thread watching it share. The command runs
// on a thread of its own so that a request to the card or a write that never
// returns cannot hold the program: the watching thread ends the run at the
// timeout or at a stop signal all the same.
struct Run {
    enum Phase { kPreparing, kOnTheCard, kWriting };
    static constexpr int kTimedOut = -1;  // in `stop`: the timeout, not a signal

    void Enter(Phase p)
    {
        if (p == kOnTheCard) cardSince = std::chrono::steady_clock::now().time_since_epoch().count();
        phase = p;
    }
    // The signal that asked to stop, or 0.
    int Signal() const { return std::max(stop.load(), 0); }

    std::atomic<int> stop{0};  // a signal number, kTimedOut, or 0
    std::atomic<int> phase{kPreparing};
    std::atomic<long long> cardSince{0};  // steady clock ticks when the card was first asked
    std::atomic<bool> done{false};
    int status = 0;
    ThreadWake wake;
};

// Set once a command's thread was left blocked: the process must end at once.
std::atomic<bool> commandLeftBlocked{false};

std::string SignalName(int signal)
{
    switch (signal) {
    case SIGINT:
        return "Ctrl-C (SIGINT)";
    case SIGTERM:
        return "SIGTERM";
#ifdef SIGHUP
    case SIGHUP:
        return "SIGHUP";
#endif
    default:
        return "signal " + std::to_string(signal);
    }
}

// The signal noted before anything ran that would need stopping.
int Interrupted(std::ostream& err, int signal)
{
    err << "adcctl: interrupted by " << SignalName(signal) << '\n';
    return kExitInterrupted + signal;
}

// Everything written to standard output so far has reached it.
bool StandardOutputWritten(std::ostream& out, std::ostream& err)
{
    errno = 0;
    out.flush();
    if (out) return true;
    err << "adcctl: cannot write standard output: " << std::strerror(errno ? errno : EIO) << '\n';
    return false;
}

// A run: the file made ready before the card is touched, the card configured once.
int AcquireRun(const Options& o, std::ostream& out, std::ostream& err, Run& run)
{
    if (!o.csv.empty() || !o.plot.empty())
        throw UsageError{"--csv and --plot hold one acquisition; a run (--count, --hdf5) goes to --hdf5"};
    if (o.append && o.force) throw UsageError{"--append and --force do not go together"};
    RunRequest r;
    r.plan.kind = &KindOf(o);
    r.plan.port = int(o.port);
    r.plan.trigger = int(o.trigger);
    r.plan.length = o.length;
    r.plan.accumulations = o.accumulations;
    r.plan.sensor = adccard::FindSensorKind(o.sensor.c_str());
    r.plan.count = o.count;
    r.plan.interval = o.interval;
    r.plan.timeout = o.timeout;
    r.simulated = !o.system;
    r.hdf5 = o.hdf5;
    r.compress = int(o.compress);
    r.existing = o.append  ? Hdf5RunFile::Existing::kAppend
                 : o.force ? Hdf5RunFile::Existing::kReplace
                           : Hdf5RunFile::Existing::kRefuse;
    r.json = o.json;
    r.progressLine = o.progressLine;
    r.commandLine = o.commandLine;
    RunCommand command(r, out, err);
    if (const int status = command.Prepare()) return status;
    if (run.Signal())
        return command.Abandon(Interrupted(err, run.Signal()), "stopped before the card was set up");
    run.Enter(Run::kOnTheCard);
    Target t = MakeTarget(o);
    CADC adc(*t.platform);
    if (const int status = adc.ADConfig(static_cast<char>(o.trigger), int(o.port), t.code);
        ConfigFailed(err, t, status))
        return command.Abandon(kExitCardError, "ADConfig failed: " + std::to_string(status));
    // The watching thread times each acquisition, not the whole run, nor the
    // writes and waits between acquisitions.
    return command.Run(
        adc, [&run] { return run.Signal(); },
        [&run](bool onTheCard) { run.Enter(onTheCard ? Run::kOnTheCard : Run::kWriting); });
}

int Acquire(const Options& o, std::ostream& out, std::ostream& err, Run& run)
{
    if (o.count != 1 || !o.hdf5.empty()) return AcquireRun(o, out, err, run);
    if (o.append || o.force || o.compress != 1)
        throw UsageError{"--append, --force and --compress go with --hdf5"};
    // Checked before the card is touched: a name that cannot be written must not
    // cost an acquisition.
    OutputFile csvFile(o.csv), plotFile(o.plot);
    const char* const samePath = "--csv and --plot name the same file";
    if (csvFile.SameAs(plotFile)) throw UsageError{samePath};
    if (o.json && (csvFile.IsStandardOutput() || plotFile.IsStandardOutput()))
        throw UsageError{"--json and an output file - would both write to standard output"};
    std::string why;
    if (!csvFile.Check(why) || !plotFile.Check(why)) {
        err << "adcctl: " << why << '\n';
        return kExitFile;
    }
    if (csvFile.SameAs(plotFile)) throw UsageError{samePath};
    // Standard output carries the data then, and nothing else.
    std::ostream& summary = csvFile.IsStandardOutput() || plotFile.IsStandardOutput() ? err : out;
    if (run.Signal()) return Interrupted(err, run.Signal());

    const adccard::CardKind& kind = KindOf(o);
    run.Enter(Run::kOnTheCard);
    Target t = MakeTarget(o);
    CADC adc(*t.platform);
    const char trigger = static_cast<char>(o.trigger);
    if (ConfigFailed(err, t, adc.ADConfig(trigger, int(o.port), t.code))) return kExitCardError;
    // Nothing runs yet: nothing to stop.
    if (run.Signal()) return Interrupted(err, run.Signal());
    if (Failed(err, "ADStart",
               adc.ADStart(trigger, adc_long(o.length), adc_long(o.accumulations), int(o.port), t.code)))
        return kExitCardError;

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto lastReport = start;
    unsigned polls = 0;
    double seconds = 0;
    // A progress line is redrawn in place on a terminal only: in a log every
    // redraw would be a line of its own.
    bool drawn = false;
    auto endLine = [&] {
        if (drawn) err << '\n';
        drawn = false;
    };
    for (;;) {
        const int over = adc.IsAcqOver();
        ++polls;
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        if (over == 1 && !run.stop) {
            seconds = elapsed;
            if (drawn) err << '\r';
            err << "acquisition over after " << Seconds(elapsed) << " (" << polls << " polls)"
                << (drawn ? "          \n" : "\n");
            break;
        }
        if (over != 0 && over != 1) {
            endLine();
            Failed(err, "IsAcqOver", over);
            adc.ADStop();
            return kExitCardError;
        }
        if (const int signal = run.Signal()) {
            endLine();
            err << "adcctl: interrupted: ";
            const int stopped = adc.ADStop();
            if (stopped == 0)
                err << "the acquisition was stopped\n";
            else
                err << "stopping the acquisition failed: " << stopped << " ("
                    << AdcStatusNameFor(stopped, "ADStop") << ")\n";
            return kExitInterrupted + signal;
        }
        if (elapsed >= o.timeout || run.stop == Run::kTimedOut) {
            endLine();
            err << "adcctl: timeout: the acquisition did not end within " << Seconds(o.timeout) << " ("
                << polls << " polls)\n";
            adc.ADStop();
            return kExitTimeout;
        }
        if (o.progressLine && Clock::now() - lastReport >= std::chrono::milliseconds(100)) {
            err << "\rwaiting for the acquisition: " << Seconds(elapsed) << " of " << Seconds(o.timeout)
                << ", " << polls << " polls" << std::flush;
            drawn = true;
            lastReport = Clock::now();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    // What the card delivers for the length asked, as the card library describes it.
    const auto points = static_cast<std::size_t>(adccard::PointsDelivered(kind, o.length));
    std::vector<adc_ulong> word1(points), word2(points);
    const int read = adc.DataRead(word1.data(), word2.data());
    const int stopped = adc.ADStop();
    if (Failed(err, "DataRead", read) || Failed(err, "ADStop", stopped)) return kExitCardError;
    // Read whole and the card stopped: the points are good even where the
    // timeout came meanwhile; a stop signal still ends the run here.
    if (run.Signal()) return Interrupted(err, run.Signal());
    run.Enter(Run::kWriting);

    const long long accumulations = adccard::AccumulationsRun(kind, o.accumulations);
    const Stats s1 = Summarise(word1), s2 = Summarise(word2);
    if (!o.json) {
        summary << "acquired " << points << " points x " << accumulations << " accumulations on the "
                << (o.system ? "" : "simulated ") << o.card << " card (trigger " << o.trigger << ")\n";
        summary << "word 1: min " << s1.min << ", mean " << s1.mean << ", max " << s1.max << '\n';
        summary << "word 2: min " << s2.min << ", mean " << s2.mean << ", max " << s2.max << '\n';
    }

    if (csvFile.Wanted()) {
        std::ostringstream csv;
        csv << "point,word1,word2\n";
        for (std::size_t i = 0; i < points; ++i) csv << i << ',' << word1[i] << ',' << word2[i] << '\n';
        if (!csvFile.Write(csv.str(), out, why)) {
            err << "adcctl: " << why << '\n';
            return kExitFile;
        }
        if (!o.json && !csvFile.IsStandardOutput()) summary << "CSV: " << o.csv << '\n';
    }
    if (plotFile.Wanted()) {
        std::ostringstream svg;
        WriteSvgPlot(svg,
                     std::to_string(points) + " points, " + std::to_string(accumulations) + " accumulations",
                     {{"word 1", &word1, "#1f77b4"}, {"word 2", &word2, "#d62728"}});
        if (!plotFile.Write(svg.str(), out, why)) {
            err << "adcctl: " << why << '\n';
            return kExitFile;
        }
        if (!o.json && !plotFile.IsStandardOutput()) summary << "plot: " << o.plot << '\n';
    }
    if (o.json) {
        auto words = [](const Stats& s) {
            return JsonObject().Add("min", s.min).Add("mean", s.mean).Add("max", s.max);
        };
        auto file = [](JsonObject& json, const char* key, const OutputFile& f) -> JsonObject& {
            return f.Wanted() ? json.Add(key, f.Path()) : json.AddNull(key);
        };
        JsonObject json = CardJson(o);
        json.Add("trigger", o.trigger)
            .Add("points", points)
            .Add("accumulations", accumulations)
            .Add("seconds", seconds)
            .Add("polls", polls)
            .Add("word1", words(s1))
            .Add("word2", words(s2));
        file(json, "csv", csvFile);
        file(json, "plot", plotFile);
        out << json.Text() << '\n';
    }
    // The files go in place only once everything else of the run was written.
    if (!StandardOutputWritten(out, err)) return kExitFile;
    if (run.Signal()) return Interrupted(err, run.Signal());
    if (!csvFile.Commit(why) || !plotFile.Commit(why)) {
        err << "adcctl: " << why << '\n';
        return kExitFile;
    }
    return kExitOk;
}

int Temperature(const Options& o, std::ostream& out, std::ostream& err, Run& run)
{
    run.Enter(Run::kOnTheCard);
    Target t = MakeTarget(o);
    CADC adc(*t.platform);
    if (ConfigFailed(err, t, adc.ADConfig(0, int(o.port), t.code))) return kExitCardError;
    const int code = adccard::FindSensorKind(o.sensor.c_str())->code;
    float celsius = 0;
    if (Failed(err, "ReadTem", adc.ReadTem(celsius, code))) return kExitCardError;
    // The span of this card's converter: the legacy card's ends below the others'.
    const adccard::SensorKind* served = adccard::SensorOn(KindOf(o), code);
    const adccard::SensorKind& sensor = served ? *served : *adccard::SensorKindOf(code);
    run.Enter(Run::kWriting);
    if (!adccard::ReadingInRange(sensor, celsius)) {
        // A saturated converter's code: shown as a temperature it would be a wrong value.
        err << "adcctl: the " << o.sensor << " sensor reads " << celsius
            << " °C, at or beyond the end of its range (" << Celsius(sensor.lowest) << " to "
            << Celsius(sensor.highest)
            << " °C): the sensor is saturated, beyond its range or not connected, so this is not a "
               "temperature\n";
        if (o.json)
            out << CardJson(o)
                       .Add("sensor", o.sensor)
                       .AddNull("celsius")
                       .Add("out_of_range", true)
                       .Add("reading", celsius)
                       .Add("lowest", sensor.lowest)
                       .Add("highest", sensor.highest)
                       .Text()
                << '\n';
        return kExitOutOfRange;
    }
    if (o.json)
        out << CardJson(o).Add("sensor", o.sensor).Add("celsius", celsius).Text() << '\n';
    else
        out << "temperature (" << o.sensor << "): " << celsius << " °C\n";
    return kExitOk;
}

std::string Hex(unsigned long v, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*lX", digits, v);
    return text;
}

// One peripheral line: its write and read members, and why it may read back
// other than what was written.
struct PeripheralLine {
    const char* name;
    const char* key;  // its name in --json
    const char* writer;
    const char* reader;
    int digits;
    unsigned long kept;   // the bits a read gives back
    const char* differs;  // why a read may give other bits than were written
    int (*write)(CADC& adc, unsigned long value);
    int (*read)(CADC& adc, unsigned long& value);
};

template <class T, int (CADC::*Write)(T)>
int WriteLine(CADC& adc, unsigned long value)
{
    return (adc.*Write)(static_cast<T>(value));
}

template <class T, int (CADC::*Read)(T&)>
int ReadLine(CADC& adc, unsigned long& value)
{
    T read = 0;
    const int status = (adc.*Read)(read);
    value = static_cast<unsigned long>(read);
    return status;
}

const PeripheralLine kLines[] = {
    {"LEDs", "leds", "WriteLED", "ReadLED", 4, 0xFFFF, "the card answered another pattern than it was given",
     WriteLine<unsigned short, &CADC::WriteLED>, ReadLine<unsigned short, &CADC::ReadLED>},
    {"relays (24 bit)", "relays", "WriteRelay", "ReadRelay", 8, 0xFFFFFF,
     "the card answered another pattern than it was given", WriteLine<adc_ulong, &CADC::WriteRelay>,
     ReadLine<adc_ulong, &CADC::ReadRelay>},
    {"key", "key", "WriteKey", "ReadKey", 2, 0xFF, "the instrument drives the key lines too",
     WriteLine<unsigned char, &CADC::WriteKey>, ReadLine<unsigned char, &CADC::ReadKey>},
    {"power monitor", "power_monitor", "WritePwrMon", "ReadPwrMon", 2, 0xFF,
     "the instrument drives the power-monitor lines too", WriteLine<unsigned char, &CADC::WritePwrMon>,
     ReadLine<unsigned char, &CADC::ReadPwrMon>},
    {"optical switch", "optical_switch", "WriteLSwitch", "ReadLSwitch", 2, 0xFF,
     "the switch reads back its status, not the position written",
     WriteLine<unsigned char, &CADC::WriteLSwitch>, ReadLine<unsigned char, &CADC::ReadLSwitch>},
};

int Io(const Options& o, std::ostream& out, std::ostream& err, Run& run)
{
    // The facade would only answer "stopping failed" (105) for each line.
    if (!KindOf(o).peripheralLines)
        throw UsageError{"the " + o.card + " card has no peripheral lines; they are the wdm card's"};
    run.Enter(Run::kOnTheCard);
    Target t = MakeTarget(o);
    CADC adc(*t.platform);
    if (ConfigFailed(err, t, adc.ADConfig(0, int(o.port), t.code))) return kExitCardError;

    const long long written[] = {o.leds, o.relays, o.key, o.pwrmon, o.lswitch};
    JsonObject json = CardJson(o);
    for (std::size_t i = 0; i < std::size(kLines); ++i) {
        const PeripheralLine& line = kLines[i];
        const auto wrote = static_cast<unsigned long>(written[i]);
        unsigned long read = 0;
        if (Failed(err, line.writer, line.write(adc, wrote))) return kExitCardError;
        if (Failed(err, line.reader, line.read(adc, read))) return kExitCardError;
        const bool differs = read != (wrote & line.kept);
        if (o.json) {
            JsonObject reading = JsonObject().Add("wrote", wrote).Add("read", read);
            if (differs) reading.Add("why_read_differs", line.differs);
            json.Add(line.key, reading);
            continue;
        }
        out << line.name << std::string(16 - std::strlen(line.name), ' ') << "wrote "
            << Hex(wrote, line.digits) << "  read " << Hex(read, line.digits);
        if (differs) out << "  (" << line.differs << ')';
        out << '\n';
    }
    const bool ready = adc.IsLSwitchReady() == 1, success = adc.IsLSwitchSuccess(1) == 1;
    if (o.json)
        out << json.Add("switch_ready", ready).Add("switch_success", success).Text() << '\n';
    else
        out << "optical switch ready: " << (ready ? "yes" : "no") << ", success: " << (success ? "yes" : "no")
            << '\n';
    return kExitOk;
}

int List(const Options& o, std::ostream& out, std::ostream& err, Run& run)
{
    run.Enter(Run::kOnTheCard);
    const Target t = MakeTarget(o);
    DeviceAccess& devices = t.platform->Device();
    char path[4096];
    std::vector<JsonObject> cards;
    unsigned long found = 0;
    for (; devices.FindDevice(kAdcCardInterface, found, path, sizeof path); ++found) {
        const std::string kind = DeviceKind(path);
        if (o.json)
            cards.push_back(JsonObject()
                                .Add("index", found)
                                .Add("device", path)
                                .Add("card", "wdm")
                                .Add("served_by", kind));
        else
            out << found << "  " << path << "  wdm card, " << kind << '\n';
    }
    run.Enter(Run::kWriting);
    // No card is an answer too; a folder that cannot be looked in is not.
    const DeviceAccess::Failure why = devices.LastFailure();
    if (found == 0 && why.reason != DeviceAccess::Failure::kNotFound &&
        why.reason != DeviceAccess::Failure::kNone) {
        ExplainNoCard(err, why);
        return kExitCardError;
    }
    if (o.json)
        out << JsonObject().Add("cards", cards).Text() << '\n';
    else if (found == 0)
        out << "no card found\n";
    if (found == 0) ExplainNoCard(err, why);
    return kExitOk;
}

int Command(const Options& o, std::ostream& out, std::ostream& err, Run& run, const std::string& usageHint)
{
    try {
        if (o.command == "acquire") return Acquire(o, out, err, run);
        if (o.command == "temp") return Temperature(o, out, err, run);
        if (o.command == "list") return List(o, out, err, run);
        return Io(o, out, err, run);
    } catch (const UsageError& e) {
        err << "adcctl: " << e.message << "\n" << usageHint;
        return kExitUsage;
    } catch (const PortsRefused& e) {
        err << "adcctl: " << e.message << '\n';
        return kExitCardError;
    } catch (const std::exception& e) {
        err << "adcctl: " << e.what() << '\n';
        return kExitCardError;
    }
}

// How long a command's thread is given to stop the card and end once asked to.
constexpr auto kGrace = std::chrono::milliseconds(1000);

// Runs the command on a thread of its own and watches it: a stop signal, or the
// timeout while the card is used, asks it to stop and wakes it from the call it
// is in; if it has not ended after kGrace, the run ends without it.
int Watched(const Options& o, std::ostream& out, std::ostream& err, const std::string& usageHint)
{
    const StopSignals signals;
    const auto run = std::make_shared<Run>();
    std::thread command([run, o, &out, &err, usageHint] {
        run->wake.Register();
        run->status = Command(o, out, err, *run, usageHint);
        run->done = true;
    });
    using Clock = std::chrono::steady_clock;
    const bool timed = o.command == "acquire";
    std::optional<Clock::time_point> giveUpAt;
    for (;;) {
        if (run->done) {
            command.join();
            int status = run->status;
            if (const int signal = run->Signal(); signal && status != kExitInterrupted + signal) {
                err << "adcctl: interrupted by " << SignalName(signal) << '\n';
                status = kExitInterrupted + signal;
            }
            // A request the timeout interrupted fails: the failure was the timeout's.
            if (run->stop == Run::kTimedOut && status != kExitOk && status != kExitTimeout) {
                err << "adcctl: timeout: the card did not answer within " << Seconds(o.timeout) << '\n';
                status = kExitTimeout;
            }
            return status;
        }
        const auto now = Clock::now();
        if (!run->stop) {
            if (const int signal = StopSignals::Noted()) {
                run->stop = signal;
            } else if (timed && run->phase == Run::kOnTheCard) {
                const Clock::time_point since{Clock::duration(run->cardSince.load())};
                if (now - since >= std::chrono::duration<double>(o.timeout)) run->stop = Run::kTimedOut;
            }
            if (run->stop) {
                giveUpAt = now + kGrace;
                run->wake.Wake();
            }
        }
        if (giveUpAt && now >= *giveUpAt) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Blocked in a call the system does not end: left to the end of the process,
    // without the files it had not put in place.
    command.detach();
    commandLeftBlocked = true;
    // Standard error is tied to standard output, which may be what blocks.
    err.tie(nullptr);
    OutputFile::RemoveUncommitted();
    const bool onTheCard = run->phase == Run::kOnTheCard;
    const char* what = onTheCard ? "a request to the card did not return" : "a write did not return";
    if (run->stop == Run::kTimedOut) {
        err << "adcctl: timeout: " << what << " within " << Seconds(o.timeout)
            << "; the card was asked to stop, and may still be acquiring\n";
        return kExitTimeout;
    }
    const int signal = run->Signal();
    err << "adcctl: interrupted by " << SignalName(signal) << ": " << what
        << (onTheCard ? "; the card was asked to stop, and may still be acquiring\n" : "\n");
    return kExitInterrupted + signal;
}

}  // namespace

int RunAdcctl(int argc, const char* const* argv, std::ostream& out, std::ostream& err, bool errIsTerminal)
{
    Options o;
    o.progressLine = errIsTerminal;
    o.commandLine = CommandLineText(argc, argv);
    CLI::App app{
        "Runs acquisitions, reads the temperature and drives the peripheral lines of the ADC card, on a "
        "simulated card unless --system is given.",
        "adcctl"};
    DescribeCommandLine(app, o);
    // Asking for help anywhere on the line is answered before anything is checked.
    for (int i = 1; i < argc; ++i) {
        const bool help = std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0 ||
                          (i == 1 && std::strcmp(argv[i], "help") == 0);
        if (help) {
            out << adccmdline::Help(app);
            return StandardOutputWritten(out, err) ? kExitOk : kExitFile;
        }
    }
    int status = kExitOk;
    try {
        if (!Parse(app, argc, argv, o, out)) return StandardOutputWritten(out, err) ? kExitOk : kExitFile;
    } catch (const UsageError& e) {
        err << "adcctl: " << e.message << "\n" << adccmdline::UsageHint(app);
        return kExitUsage;
    }
    status = Watched(o, out, err, adccmdline::UsageHint(app));
    if (status == kExitOk && !commandLeftBlocked && !StandardOutputWritten(out, err)) return kExitFile;
    return status;
}

bool CommandLeftBlocked() { return commandLeftBlocked; }

}  // namespace adctools
