/*
 * Describes adcctl's command line to CLI11 and turns a typed line into a checked Options. The
 * helpers register options whose callbacks write straight into Options fields, so that object must
 * outlive the CLI::App, and the defaults shown by the help are what the fields hold when the
 * options are described. DescribeCommandLine has to run first, then Parse, which reads the line,
 * notes the command and ends with CheckCombination. A rule about one value is checked while the
 * line is read; a rule that depends on the card or the command waits until the whole line is
 * known. Parse refuses a line by throwing UsageError.
 */
#include "AdcctlOptions.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "ProgramCommandLine.h"

namespace adctools {

// The lookup result is dereferenced unchecked, so o.card must be a name in the library's table;
// Choice lets no other name through, and the default has to be one too.
const adccard::CardKind& KindOf(const Options& o) { return *adccard::FindCardKind(o.card.c_str()); }

// A count of 0, which means until a stop signal, differs from 1 and so makes a run as well. --csv,
// --interval or --sensor alone do not.
bool IsRun(const Options& o)
{
    return o.count != 1 || !o.hdf5.empty() || !o.ndjson.empty() || !o.raw.empty();
}

std::string Celsius(float v)
{
    // The stream's default format keeps six significant digits and drops trailing zeros: 21.50
    // becomes "21.5" and 850.0 becomes "850".
    std::ostringstream text;
    text << v;
    return text.str();
}

// "simulated" is the opposite of o.system, so it is right only after CheckCombination, which turns
// o.system on for list and --device-root.
JsonObject CardJson(const Options& o) { return JsonObject().Add("card", o.card).Add("simulated", !o.system); }

namespace {

std::vector<const adccard::CardKind*> AllKinds()
{
    // CardKinds fills in count. The result holds pointers to the library's own entries, not
    // copies.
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
    // Inserting at the front reverses the library's table, so its last kind heads the list. A kind
    // added at the end of that table would take the first place here, though the default itself
    // comes from Options::card.
    for (const adccard::CardKind* kind : AllKinds()) names.insert(names.begin(), kind->name);
    return names;
}

using KindRange = adccard::ValueRange adccard::CardKind::*;

// "128 to 16300 on the wdm and isa cards, 1 to 32000 on the legacy card", or
// "0 to 255" where every card takes the same.
std::string RangesByCard(KindRange range)
{
    // One group for each distinct range, in the order in which the card names first bring it up;
    // cards with equal bounds share a group even when they are not neighbours in the list.
    std::vector<std::pair<adccard::ValueRange, std::vector<std::string>>> groups;
    for (const std::string& name : CardNames()) {
        // The caller chooses which range to read (trigger, length or accumulations) through the
        // pointer to member, so one function serves the three options.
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
    // Groups are joined by commas, and the names inside one by commas with "and" before the last:
    // two names give "wdm and isa", three would give "wdm, isa and legacy".
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const std::vector<std::string>& names = groups[g].second;
        text += (g == 0 ? "" : ", ") + span(groups[g].first) + " on the ";
        for (std::size_t i = 0; i < names.size(); ++i)
            text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
        text += names.size() == 1 ? " card" : " cards";
    }
    return text;
}

// Each sensor's span, for --help: a reading at either end is not a temperature.
std::string SensorRanges()
{
    std::size_t count = 0;
    const adccard::SensorKind* sensors = adccard::SensorKinds(count);
    std::string text;
    // Names are padded to a column of eight: "pt100" gets three spaces, "analog" two. The
    // subtraction is unsigned, so a sensor name must not be longer than eight characters.
    for (std::size_t i = 0; i < count; ++i)
        text += std::string("  ") + sensors[i].name + std::string(8 - std::strlen(sensors[i].name), ' ') +
                Celsius(sensors[i].lowest) + " to " + Celsius(sensors[i].highest) + " °C (" +
                sensors[i].title + ")\n";
    // A card whose converter ends elsewhere.
    for (const adccard::CardKind* kind : AllKinds())
        for (std::size_t i = 0; i < count; ++i) {
            // The addresses are compared, not the values: a card that uses the general entry gets
            // no extra line, nor does one for which SensorOn answers null.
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
    // The default is formatted from the target's present value, so the Options must already hold
    // its defaults. 32 characters are enough for a 64-bit number in either base with its sign or
    // prefix.
    char shown[32];
    std::snprintf(shown, sizeof shown, hex ? "0x%llX" : "%lld", target);
    // The option is taken as text so that WholeNumber decides what a number is and the message can
    // quote the word as typed. The target is captured by reference, the name and bounds by value,
    // because the callback runs long after this function has returned.
    app.add_option_function<std::string>(
           name,
           [&target, name, lo, hi](const std::string& text) {
               const std::optional<long long> v = adccmdline::WholeNumber(text);
               if (!v || *v < lo || *v > hi)
                   throw CLI::ValidationError(name + " wants a whole number from " + std::to_string(lo) +
                                              " to " + std::to_string(hi) + ", not \"" + text + "\"");
               // Written only after the checks, so a refused word leaves the earlier value in
               // place.
               target = *v;
           },
           what)
        ->type_name(type)
        ->default_str(shown);
}

// A whole number whose range is the card's: taken as it is, and checked
// against the card the line names once the line is read (CheckOnCard).
void CardInteger(CLI::App& app, const std::string& name, long long& target, KindRange range,
                 const std::string& what)
{
    // Worked out once, for both the help and the error text. The bounds cannot be applied here
    // because --card may still follow: if the legacy card alone takes 20000 points, "--length
    // 20000 --card legacy" must not be judged by the default card.
    const std::string ranges = RangesByCard(range);
    app.add_option_function<std::string>(
           name,
           [&target, name, ranges](const std::string& text) {
               const std::optional<long long> v = adccmdline::WholeNumber(text);
               if (!v)
                   throw CLI::ValidationError(name + " wants a whole number (" + ranges + "), not \"" + text +
                                              "\"");
               target = *v;
           },
           what + ": " + ranges)
        ->type_name("N")
        ->default_str(std::to_string(target));
}

// A number as people write it (0.001, 86400), not with six fixed decimals.
std::string Shown(double v)
{
    // Six significant digits are kept, so a bound of 1000000 or more would be shown with an
    // exponent, as 1e+06.
    std::ostringstream text;
    text << v;
    return text.str();
}

// The counterpart of Integer for real numbers; both bounds are included, and strtod also takes
// forms such as 1e-3.
void Real(CLI::App& app, const std::string& name, const char* type, double& target, double lo, double hi,
          const std::string& what)
{
    app.add_option_function<std::string>(
           name,
           [&target, name, lo, hi](const std::string& text) {
               char* end = nullptr;
               const double v = std::strtod(text.c_str(), &end);
               // An empty word or one without a number leaves end at the start, and trailing text
               // as in "10s" leaves *end non-zero. The range test is written as a negated "inside"
               // because comparisons with NaN are false: "nan" is refused here, while v < lo || v
               // > hi would let it pass.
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
    // Three names read "pt100, analog or tsic".
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i)
        list += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
    app.add_option_function<std::string>(
           name,
           [&target, name, names, list](const std::string& text) {
               // The match is exact, including case. KindOf and CheckCombination dereference a
               // library lookup by the stored name, so each name offered here must be known to the
               // library.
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
               // An empty string in Options means that the output was not asked for, as IsRun
               // tests it, so an empty name has to be refused rather than stored.
               if (path.empty())
                   throw CLI::ValidationError(name + " wants a file name, or - for standard output");
               target = path;
           },
           what + " (- for standard output)")
        ->type_name("FILE");
}

// What --help says after the options.
void DescribeFooter(CLI::App& app)
{
    // The statuses in this text repeat the constants of Adcctl.h by hand and must change with
    // them. The interrupted ones are 128 plus the signal: 130 for SIGINT (2), 143 for SIGTERM
    // (15), 129 for SIGHUP (1).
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
        "SIGHUP): the running acquisition was stopped first. A CSV or SVG file of one\n"
        "acquisition is put in place only when it succeeded; a run's CSV, NDJSON or\n"
        "raw file when the run ends, holding every acquisition the run kept.\n"
        "\n"
        "A run (acquire --count, --hdf5, --ndjson, --raw) ends with the same statuses,\n"
        "4 also when its file is full or loses its name; its HDF5 file keeps every\n"
        "acquisition completed, each run of the file has a row of the table runs, and\n"
        "nothing is put in place before the run's first acquisition.");
}

// The options every command takes.
void DescribeProgramOptions(CLI::App& app, Options& o)
{
    Choice(app, "--card", "CARD", o.card, CardNames(), "the card");
    // This admits every 16-bit base; whether the card's whole window fits above it depends on the
    // card and is checked in CheckCombination.
    Integer(app, "--port", o.port, 0, 0xFFFF, "the I/O port base of the isa and legacy cards", true, "BASE");
    app.add_flag("--system", o.system, "use the system's own card instead of a simulated one");
    // Only the folder is stored here; CheckCombination turns o.system on when it is not empty.
    app.add_option_function<std::string>(
           "--device-root",
           [&o](const std::string& dir) {
               if (dir.empty()) throw CLI::ValidationError("--device-root wants a folder, not an empty name");
               o.deviceRoot = dir;
           },
           "look for the system's cards under DIR, where a driver started without root serves them "
           "(implies --system; otherwise $ADC_DEVICE_ROOT, else /dev/adc)")
        ->type_name("DIR");
    // CheckCombination recognises the simulated card's options by the prefix --sim-. A new one
    // needs that prefix too, or it would be accepted and ignored together with --system.
    Integer(app, "--sim-polls", o.simPolls, 0, 1000000,
            "simulated card: state polls until an acquisition ends");
    app.add_flag("--sim-hold", o.simHold, "simulated card: acquisitions never end");
    // The bounds the driver's world side keeps: what none of the sensors can
    // present would come back as a different, saturated reading.
    Real(app, "--sim-temperature", "C", o.simTemperature, adccard::WdmCardCore::LowestTemperature(),
         adccard::WdmCardCore::HighestTemperature(),
         "simulated card: the temperature the sensor sees, in degrees Celsius");
    Integer(app, "--sim-seed", o.simSeed, 0, 0xFFFFFFFF, "simulated card: the seed of its signal");
}

void DescribeAcquire(CLI::App& app, Options& o)
{
    // Parse looks this command up by name to find --compress, and CheckCombination compares
    // o.command with the same word, so a new name has to be changed there as well.
    CLI::App* acquire = app.add_subcommand(
        "acquire",
        "run one acquisition and summarise its points, or a run of them (--count, --hdf5, --ndjson, --raw)");
    using adccard::CardKind;
    CardInteger(*acquire, "--trigger", o.trigger, &CardKind::trigger, "the trigger mode");
    CardInteger(*acquire, "--length", o.length, &CardKind::length, "sample points");
    CardInteger(*acquire, "--accumulations", o.accumulations, &CardKind::accumulations,
                "acquisitions accumulated into each point");
    // The lower bound keeps the timeout above zero. Watched compares it with the time since the
    // command entered its on-the-card phase, and does so for acquire alone.
    Real(*acquire, "--timeout", "SECONDS", o.timeout, 0.001, 86400,
         "how long the card may take, from opening it to the acquisition's end (a request that does "
         "not return included)");
    OutputName(*acquire, "--csv", o.csv,
               "write the points to FILE as CSV (a run: one row per point and acquisition)");
    OutputName(*acquire, "--plot", o.plot, "draw the points' two words into FILE as SVG (one acquisition)");
    OutputName(*acquire, "--ndjson", o.ndjson, "stream the run to FILE as NDJSON, one acquisition a line");
    OutputName(*acquire, "--raw", o.raw,
               "stream the run to FILE as raw words: unsigned 32-bit little-endian, word 1 of every point, "
               "then word 2, for each acquisition");
    acquire->add_flag("--json", o.json, "print the summary as one JSON object");
    Integer(*acquire, "--count", o.count, 0, 1000000000,
            "acquisitions in a run, the card configured once (0: until Ctrl-C or SIGTERM)");
    Real(*acquire, "--interval", "SECONDS", o.interval, 0, 86400,
         "the least time from one start of a run to the next (0: back to back)");
    // Shares o.sensor with the temp command. The names must exist in the library's sensor table,
    // since CheckCombination dereferences the result of looking one up.
    Choice(*acquire, "--sensor", "SENSOR", o.sensor, {"pt100", "analog", "tsic"},
           "the sensor whose temperature a run records");
    // Not made with OutputName, because that accepts - for standard output.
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
    // Level 1 typed and level 1 by default look the same in o.compress; Parse sets compressGiven
    // to tell them apart.
    Integer(*acquire, "--compress", o.compress, 0, 9, "the deflate level of --hdf5 (0: none)", false,
            "LEVEL");
    acquire->add_flag("--append", o.append, "add the run to an existing --hdf5 file of the same settings");
    acquire->add_flag("--force", o.force, "replace an existing --hdf5 file");
}

void DescribeTempListIo(CLI::App& app, Options& o)
{
    CLI::App* temp = app.add_subcommand("temp", "read the instrument's temperature");
    Choice(*temp, "--sensor", "SENSOR", o.sensor, {"pt100", "analog", "tsic"},
           "the sensor (its range: see below)");
    temp->add_flag("--json", o.json, "print the reading as one JSON object");

    // No flag is needed to reach the system's cards here: CheckCombination turns o.system on for
    // this command.
    CLI::App* list = app.add_subcommand("list", "show the system's cards: index, device, what serves it");
    list->add_flag("--json", o.json, "print the cards as one JSON object");

    CLI::App* io = app.add_subcommand("io", "write every peripheral line and read it back");
    // The upper limits are the widths of the lines: 16 bits for the LEDs, 24 for the relays, 8 for
    // the rest. The help shows defaults in hexadecimal without leading zeros, so 0x00A5 appears as
    // 0xA5.
    Integer(*io, "--leds", o.leds, 0, 0xFFFF, "the LEDs to write", true);
    Integer(*io, "--relays", o.relays, 0, 0xFFFFFF, "the relays to write (24 bits)", true);
    Integer(*io, "--key", o.key, 0, 0xFF, "the key lines to write", true);
    Integer(*io, "--pwrmon", o.pwrmon, 0, 0xFF, "the power-monitor lines to write", true);
    Integer(*io, "--switch", o.lswitch, 0, 0xFF, "the optical switch's position to write", true);
    io->add_flag("--json", o.json, "print the lines as one JSON object");
}

}  // namespace

// The command line of adcctl: options every command takes on the program, the
// rest on their commands, which hand what they do not know up to the program.
void DescribeCommandLine(CLI::App& app, Options& o)
{
    adccmdline::SetUpProgram(app);
    app.get_help_ptr()->description("show every option of every command and exit");
    // Must come before the commands are added, because a CLI11 subcommand takes this setting from
    // its parent when it is created. Without it "adcctl acquire --card isa" would fail, as --card
    // belongs to the program and not to acquire.
    app.fallthrough();
    DescribeFooter(app);
    DescribeProgramOptions(app, o);
    DescribeAcquire(app, o);
    DescribeTempListIo(app, o);
}

namespace {

// A number the option took, checked against what the card the line names takes.
void CheckOnCard(const Options& o, const char* option, long long value, KindRange range, const char* what)
{
    // The card is looked up now, after parsing, so it is the one the line finally named, wherever
    // --card stood.
    const adccard::ValueRange r = KindOf(o).*range;
    if (r.Contains(value)) return;
    throw UsageError{std::string(option) + " " + std::to_string(value) + " is outside the " + o.card +
                     " card's range: it takes " + std::to_string(r.lowest) + " to " +
                     std::to_string(r.highest) + " " + what};
}

// Refuses a sensor the card does not serve. The message is chosen by how many sensors the card
// does serve: with exactly one it names that one, otherwise it says which sensor is lacking.
void CheckSensorOnCard(const Options& o, const adccard::CardKind& kind, const adccard::SensorKind& sensor)
{
    if (adccard::ServesSensor(kind, sensor.code)) return;
    std::size_t count = 0;
    const adccard::SensorKind* sensors = adccard::SensorKinds(count);
    std::vector<const adccard::SensorKind*> served;
    for (std::size_t i = 0; i < count; ++i)
        if (adccard::ServesSensor(kind, sensors[i].code)) served.push_back(&sensors[i]);
    std::string text = "--sensor " + o.sensor + ": the " + kind.name + " card has ";
    if (served.size() == 1)
        text += std::string("a ") + served.front()->title + " only";
    else
        text += std::string("no ") + sensor.title;
    throw UsageError{text};
}

// The line's parts that go together only on some cards or commands. Throws UsageError.
void CheckCombination(CLI::App& app, Options& o)
{
    const adccard::CardKind& kind = KindOf(o);
    // Silently ignoring them would let a person believe the real card was set up so.
    const char* systemBy = !o.deviceRoot.empty() ? "--device-root"
                           : o.command == "list" ? "list"
                                                 : "--system";
    // From here on o.system is the final answer. It has to be settled before the test below, so
    // that "list --sim-hold" is refused just like "--system --sim-hold".
    o.system = o.system || !o.deviceRoot.empty() || o.command == "list";
    // The options were added to the program, so its parse order holds them even when they were
    // typed after the command. With several on the line, the last one is named in the message.
    std::string simOption;
    for (const CLI::Option* option : app.parse_order())
        if (option->get_name().rfind("--sim-", 0) == 0) simOption = option->get_name();
    if (o.system && !simOption.empty())
        throw UsageError{simOption + " sets up the simulated card and does not go with " + systemBy};
    // The library takes port addresses modulo 0x10000, so such a window would go
    // on at port 0: a base no card can have.
    if (kind.portCard && o.port + kind.portWindow - 1 > 0xFFFF) {
        // For a window of 16 ports, base 0xFFF0 ends at 0xFFFF and passes; 0xFFF1 would end at
        // 0x10000 and is refused, with 0xFFF0 given as the highest base.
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
    // Values left at their defaults are checked as well, so the defaults in Options must lie
    // within the ranges of every card, or a plain acquire on that card would be refused.
    if (o.command == "acquire") {
        using adccard::CardKind;
        CheckOnCard(o, "--trigger", o.trigger, &CardKind::trigger, "as the trigger mode");
        CheckOnCard(o, "--length", o.length, &CardKind::length, "sample points");
        CheckOnCard(o, "--accumulations", o.accumulations, &CardKind::accumulations, "accumulations");
        // A run reads the sensor after every acquisition: one the card lacks would be no record at all.
        const adccard::SensorKind& sensor = *adccard::FindSensorKind(o.sensor.c_str());
        // A single acquisition is let through whatever --sensor says, since the option is about
        // what a run records.
        if (IsRun(o)) CheckSensorOnCard(o, kind, sensor);
    }
    // The condition leaves only "--device-root" or "list" for systemBy, so the message names what
    // is really on the line. --system alone with a port card is allowed.
    if (kind.portCard && (o.command == "list" || !o.deviceRoot.empty()))
        throw UsageError{std::string(systemBy) + " is about the cards a driver serves; the " + o.card +
                         " card has none and is reached at its --port"};
}

}  // namespace

// Parses into `o`; false when the line asked for the version, which is then printed.
bool Parse(CLI::App& app, int argc, const char* const* argv, Options& o, std::ostream& out)
{
    using adccmdline::ParseOutcome;
    // The option callbacks fill `o` during this call, so `app` must have been described with this
    // same object.
    const ParseOutcome p = adccmdline::Parse(app, argc, argv);
    // The commands CLI11 recognised, fetched before the switch because the message for an
    // unexpected word depends on them.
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
        // The position of the word decides the message. In "adcctl foo acquire" foo stands before
        // the command and is reported as an unknown command; in "adcctl acquire --foo" it is not
        // found before acquire, so it is an unknown option for acquire.
        const char* const* command = std::find(argv + 1, argv + argc, given.front()->get_name());
        if (std::find(argv + 1, command, p.word) != command)
            throw UsageError{"unknown command \"" + p.word + "\""};
        throw UsageError{"unknown option \"" + p.word + "\" for " + given.front()->get_name()};
    }
    case ParseOutcome::HelpAsked:
    case ParseOutcome::Run:
        break;
    }
    // Checked after the switch, so that --version works without a command.
    if (given.empty()) throw UsageError{"no command given"};
    // The command and the two "given" marks must be set before CheckCombination, which reads
    // o.command and o.portGiven.
    o.command = given.front()->get_name();
    o.portGiven = app.get_option("--port")->count() > 0;
    // The lookup works whichever command was typed; when acquire was not, the count is 0 and the
    // mark stays false.
    o.compressGiven = app.get_subcommand("acquire")->get_option("--compress")->count() > 0;

    CheckCombination(app, o);
    return true;
}

}  // namespace adctools
