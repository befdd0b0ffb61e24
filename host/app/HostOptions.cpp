/*
 * Builds the program's option table and turns a command line into a HostOptions. Describe is the
 * one place where the options are defined, and both the parse and the help and usage texts run
 * through it, so they cannot drift apart. Each option's callback checks its own value and writes
 * it straight into the options object, throwing the whole message when the value is bad. Rules
 * that tie two options together wait until the whole line has been parsed.
 */
#include "HostOptions.h"

#include "ProgramCommandLine.h"
#include "AtUnsolicited.h"
#include "SerialLine.h"

namespace adchost {

namespace {

constexpr const char* kName = "adc-panel-host";

// Joins the codes with a comma and a blank for the help text of --unsolicited, so that the help
// follows the list the host really uses.
std::string StandardCodes()
{
    std::string list;
    for (const std::string& code : UnsolicitedCodes::Standard()) list += (list.empty() ? "" : ", ") + code;
    return list;
}

// A text option that must not be empty.
void Path(CLI::App& app, const std::string& name, const char* type, std::string& target, const char* needs,
          const std::string& what)
{
    // The callback runs during the parse, after this function has returned. It therefore holds
    // copies of the name and of the needs pointer, which must point to lasting text such as a
    // literal, and a reference to the target, which must outlive the app.
    app.add_option_function<std::string>(
           name,
           [&target, name, needs](const std::string& v) {
               if (v.empty()) throw CLI::ValidationError(name + " needs " + needs);
               target = v;
           },
           what)
        ->type_name(type);
}

// Fills the app with callbacks that refer to the given options, so those must live as long as the
// app is parsed. The values they hold on entry are the defaults the help prints.
void Describe(CLI::App& app, HostOptions& o)
{
    app.description(
        "Loads the ADC panel plug-in and shows its panel in a window, talking AT to a phone on a serial line "
        "or to the built-in phone simulator.");
    // Comes before the first option is added, because the shared rules reach only options added
    // later.
    adccmdline::SetUpProgram(app);
    app.footer(
        "The line is the host's alone: it is locked (flock) and marked exclusive\n"
        "(TIOCEXCL); a second program that opens it is refused, a second host\n"
        "with the first one's name and pid. On opening it the host starts afresh:\n"
        "it drops what the phone still sends, asks for echo (ATE1) and sends a\n"
        "marker no phone knows, AT+ADCSYNC=<pid>-<n>; once the marker's echo and\n"
        "answer are in, nothing of an earlier conversation is left. A phone that\n"
        "does not echo costs one settling time of a quiet line instead. Each answer\n"
        "is what follows its command's echo; the phone's unsolicited lines are kept\n"
        "out of every answer and shown as status lines. A phone that loses its\n"
        "echo is asked for it again once. After 3 failed exchanges in a row the\n"
        "panel's further commands are given up, unsent, until its next action. A\n"
        "result too long for its box shows its beginning, the whole in a tooltip.\n"
        "\n"
        "Exit status: 0 done, 1 the plug-in, the serial line, the display or an\n"
        "exchange with the phone failed, or (--headless) a channel got no value,\n"
        "2 bad command line. SIGINT, SIGTERM, SIGHUP and SIGQUIT put the serial\n"
        "line's settings back before they end the program.");

    Path(app, "--port", "TTY", o.port, "a device path",
         "talk to a phone on serial line TTY (default: the built-in phone simulator)");
    app.add_option_function<std::string>(
           "--baud",
           [&o](const std::string& v) {
               const auto n = adccmdline::WholeNumber(v);
               // The range is tested before the cast to int: 4294976896 would otherwise typically
               // narrow to 9600 and pass as a supported speed. An empty result, from text that is
               // no number, is caught first, so the dereference is valid.
               if (!n || *n <= 0 || *n > 4000000 || !SerialLine::IsSupportedBaud(static_cast<int>(*n)))
                   throw CLI::ValidationError("unsupported baud rate '" + v + "'");
               o.baud = static_cast<int>(*n);
           },
           "line speed")
        ->type_name("N")
        ->default_str(std::to_string(o.baud));
    app.add_option_function<std::string>(
           "--timeout",
           [&o](const std::string& v) {
               const auto n = adccmdline::WholeNumber(v);
               // The bounds are inclusive, from one millisecond to one hour; zero is refused.
               if (!n || *n <= 0 || *n > 3600000)
                   throw CLI::ValidationError("--timeout needs milliseconds between 1 and 3600000, not '" +
                                              v + "'");
               o.timeout = std::chrono::milliseconds(*n);
           },
           "longest wait for a phone's answer, in milliseconds. After an answer that did not come, the "
           "next command waits for it and for a bare AT sent behind it; while the phone answers neither, "
           "commands fail at once, unsent")
        ->type_name("MS")
        ->default_str(std::to_string(o.timeout.count()));
    app.add_option_function<std::string>(
           "--settle",
           [&o](const std::string& v) {
               const auto n = adccmdline::WholeNumber(v);
               // Only the value's own range is checked here. The comparison with --timeout has to
               // wait, since --timeout may stand later on the line.
               if (!n || *n <= 0 || *n > 3600000)
                   throw CLI::ValidationError("--settle needs milliseconds between 1 and 3600000, not '" + v +
                                              "'");
               o.settle = std::chrono::milliseconds(*n);
           },
           "after a command the phone left unanswered, send the next only once that command's answer and "
           "the bare AT behind it have ended, or the line has been quiet this long, so that a late answer "
           "is dropped, never taken for the next command's; at least --timeout. An answer later than "
           "--timeout and this together is taken as never coming")
        ->type_name("MS")
        ->default_str("--timeout");
    app.add_option_function<std::string>(
           "--unsolicited",
           [&o](const std::string& v) {
               // A code is matched against the start of a single line, so one holding a line end
               // could never match, and an empty one names nothing.
               if (v.empty() || v.find_first_of("\r\n") != std::string::npos)
                   throw CLI::ValidationError(
                       "--unsolicited needs the code a line begins with, such as +XBATT");
               o.unsolicited.push_back(v);
           },
           "take lines that begin with CODE (followed by ':' or a blank, or alone) for the phone's "
           "unsolicited "
           "lines, kept out of every answer and shown as status lines, besides the standard ones (" +
               StandardCodes() + ") (repeatable)")
        ->type_name("CODE");
    Path(app, "--plugin", "PATH", o.plugin, "a file path",
         "panel plug-in to load (default: ADC.so beside this program)");
    app.add_flag("--headless", o.headless,
                 "no window: show the panel (which opens the sensors and reads every channel once), close it "
                 "and print the results");
    app.add_flag("--verbose", o.verbose, "with --headless, print every status line too");
}

}  // namespace

// Options are written as they are parsed, so after a false return some may already have changed;
// the caller should then use only the error.
bool ParseHostOptions(int argc, const char* const* argv, HostOptions& options, std::string& error)
{
    CLI::App app{"", kName};
    Describe(app, options);
    // Understood has already set the error when it returns false, so nothing is added here.
    if (!adccmdline::Understood(adccmdline::Parse(app, argc, argv), options.help, options.version, error))
        return false;
    // Checked after the parse, so the two flags may come in either order.
    if (options.verbose && !options.headless) {
        error = "--verbose goes with --headless";
        return false;
    }
    // An unset settle time skips this check, and equal times pass. With the default timeout of
    // 5000 ms, --settle 3000 is refused, while --timeout 2000 --settle 3000 is accepted.
    if (options.settle && *options.settle < options.timeout) {
        error = "--settle must not be shorter than --timeout (" + std::to_string(options.timeout.count()) +
                " ms)";
        return false;
    }
    return true;
}

// TextOf describes a fresh HostOptions, so the help shows the built-in defaults, such as 115200
// baud, whatever an earlier parse has set.
std::string HostHelp() { return adccmdline::TextOf(kName, Describe, adccmdline::Help); }

std::string HostUsage() { return adccmdline::TextOf(kName, Describe, adccmdline::UsageHint); }

}  // namespace adchost
