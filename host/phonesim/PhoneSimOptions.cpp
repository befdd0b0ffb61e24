/*
 * Turns the command line of a simulated phone into the model, delay and schedule it runs with, and
 * supplies its help and usage texts. One function declares the options, and both the parse and the
 * two texts go through it, so what is shown and what is accepted stay together. A callback that
 * finds its value bad throws a CLI::ValidationError; otherwise it writes into the caller's
 * options. Faults and service answers add up in the model as they are met, so a parse needs a
 * freshly made options object.
 */
#include "PhoneSimOptions.h"

#include <fstream>
#include <sstream>
#include <string_view>

#include "ProgramCommandLine.h"

namespace adchost {

namespace {

constexpr const char* kName = "phone-sim";
// One hour, the upper bound for --delay, --late and --pieces. It also keeps a fault's milliseconds
// within an int when they are cast.
constexpr long long kLongestDelayMs = 3600000;

// Applies one OP:SENSOR=ANSWER to the model. The text is cut at its first ':' and first '=', so
// "srv_open:all=error" gives "srv_open", "all" and "error". Words must match exactly, case
// included, and the model is touched only once the three parts are known, so a false return leaves
// it as it was.
bool ParseService(std::string_view text, PhoneModel& model)
{
    auto colon = text.find(':');
    auto equals = text.find('=');
    // With the '=' ahead of the ':' the length equals - colon - 1 below would wrap around, so that
    // order is refused before anything is cut.
    if (colon == std::string_view::npos || equals == std::string_view::npos || equals < colon) return false;
    std::string_view op = text.substr(0, colon);
    std::string sensor(text.substr(colon + 1, equals - colon - 1));
    std::string_view answer = text.substr(equals + 1);
    ServiceOp o;
    if (op == "srv_open")
        o = ServiceOp::SrvOpen;
    else if (op == "open")
        o = ServiceOp::Open;
    else if (op == "srv_close")
        o = ServiceOp::SrvClose;
    else if (op == "close")
        o = ServiceOp::Close;
    else
        return false;
    ServiceAnswer a;
    if (answer == "ok")
        a = ServiceAnswer::Ok;
    else if (answer == "already-open")
        a = ServiceAnswer::AlreadyOpen;
    else if (answer == "error")
        a = ServiceAnswer::Error;
    else
        return false;
    if (sensor == "all") {
        model.SetAllServiceAnswers(o, a);
        return true;
    }
    for (const std::string& known : PhoneModel::Sensors()) {
        if (known == sensor) {
            model.SetServiceAnswer(o, sensor, a);
            return true;
        }
    }
    return false;
}

// The text a fault matches: an empty one would match every command, which a
// slip of the shell (an unset variable) gives far more often than intent.
std::string MatchText(const std::string& option, const std::string& text)
{
    if (text.empty()) throw CLI::ValidationError(option + " needs a command text to match, not an empty one");
    return text;
}

std::string SensorList()
{
    std::string sensors;
    // The trailing comma and blank stay, since the messages go straight on with "or all".
    for (const std::string& s : PhoneModel::Sensors()) sensors += s + ", ";
    return sensors;
}

// Faults and service answers take effect in the order they are given, across
// options: the first fault that matches a command decides its answer.
CLI::Option* InOrder(CLI::App& app, const std::string& name, std::function<void(const std::string&)> apply,
                     const std::string& what)
{
    // trigger_on_parse makes CLI11 run the callback as soon as the value is read. Otherwise
    // callbacks wait for the end of the parse and go option by option, which would lose the order
    // between, say, a --late and a --cme that match the same command.
    return app.add_option_function<std::string>(name, std::move(apply), what)->trigger_on_parse();
}

// The callbacks keep a reference to o, which must therefore outlive the parse. TextOf is given
// this function too, so nothing here may count on a real command line.
void Describe(CLI::App& app, PhoneSimOptions& o)
{
    app.description(
        "Creates a pseudo-terminal, prints its device path and answers the ADC panel's AT commands on it as "
        "a "
        "phone would, until SIGINT or SIGTERM.");
    adccmdline::SetUpProgram(app);
    app.footer(
        "Exit status: 0 stopped by a signal, 1 the pseudo-terminal could not be made,\n2 bad command line.");

    app.add_option_function<std::string>(
           "--delay",
           [&o](const std::string& v) {
               const auto ms = adccmdline::WholeNumber(v);
               if (!ms || *ms < 0 || *ms > kLongestDelayMs)
                   throw CLI::ValidationError("--delay needs milliseconds between 0 and " +
                                              std::to_string(kLongestDelayMs) + ", not '" + v + "'");
               o.delay = std::chrono::milliseconds(*ms);
           },
           "wait MS milliseconds before each answer")
        ->type_name("MS")
        ->default_str(std::to_string(o.delay.count()));
    InOrder(
        app, "--silence",
        [&o](const std::string& v) {
            // The whole value is the text, any '=' included. The 0 fills the number that other
            // fault kinds use for a code or milliseconds.
            o.model.AddFault({MatchText("--silence", v), FaultKind::Silence, 0});
        },
        "never answer commands containing TEXT (repeatable)")
        ->type_name("TEXT");
    InOrder(
        app, "--cme",
        [&o](const std::string& v) {
            // A '=' parts the text from the code: what follows the last one must be a code.
            long long code = 100;
            // Searching from the right lets the text itself hold an '=': "AT+CMGF=1=30" matches
            // "AT+CMGF=1" with code 30. In turn "AT+CMGF=1" alone reads as "AT+CMGF" with code 1,
            // so such a text needs its code written out.
            const auto eq = v.rfind('=');
            if (eq != std::string::npos) {
                const auto n = adccmdline::WholeNumber(v.substr(eq + 1));
                if (!n || *n < 0 || *n > 65535)
                    throw CLI::ValidationError(
                        "--cme needs TEXT or TEXT=CODE with a code between 0 and 65535, not '" + v + "'");
                code = *n;
            }
            // Without an '=' eq is npos and substr takes the whole value, so "AT+CSQ" keeps its
            // full text and gets code 100.
            o.model.AddFault(
                {MatchText("--cme", v.substr(0, eq)), FaultKind::CmeError, static_cast<int>(code)});
        },
        "answer commands containing TEXT with +CME ERROR: CODE, 100 unless given (repeatable)")
        ->type_name("TEXT[=CODE]");
    // TEXT=MS: the command text and how late; the last '=' parts them.
    auto late = [&o](const char* name, FaultKind kind) {
        // name and kind are copied because the outer lambda's parameters are gone by the time the
        // parser calls this one; o still refers to the caller's options.
        return [&o, name, kind](const std::string& v) {
            const auto eq = v.rfind('=');
            // Unlike the code of --cme, the milliseconds have no default: without an '=' the
            // result is empty and refused below. "AT+CSQ=1500" gives the text "AT+CSQ" and 1500
            // ms.
            const auto ms =
                eq == std::string::npos ? std::nullopt : adccmdline::WholeNumber(v.substr(eq + 1));
            if (!ms || *ms < 0 || *ms > kLongestDelayMs)
                throw CLI::ValidationError(std::string(name) + " needs TEXT=MS with MS between 0 and " +
                                           std::to_string(kLongestDelayMs) + ", not '" + v + "'");
            o.model.AddFault({MatchText(name, v.substr(0, eq)), kind, static_cast<int>(*ms)});
        };
    };
    InOrder(app, "--late", late("--late", FaultKind::Late),
            "answer commands containing TEXT MS milliseconds late, on top of --delay (repeatable)")
        ->type_name("TEXT=MS");
    InOrder(
        app, "--pieces", late("--pieces", FaultKind::Pieces),
        "answer commands containing TEXT in two pieces: the first half of the answer at once, the rest MS "
        "milliseconds later (repeatable)")
        ->type_name("TEXT=MS");
    app.add_option_function<std::string>(
           "--schedule",
           [&o](const std::string& v) {
               std::ifstream in(v);
               if (!in) throw CLI::ValidationError("--schedule: cannot read '" + v + "'");
               std::ostringstream text;
               text << in.rdbuf();
               // Parsed into a local, so that o.schedule is replaced only after the file was
               // understood.
               PhoneSchedule schedule;
               std::string why;
               if (!ParsePhoneSchedule(text.str(), schedule, why))
                   throw CLI::ValidationError("--schedule " + v + ": " + why);
               o.schedule = schedule;
           },
           "answer command by command as the file says: lines '<n> [delay=MS] [late=MS] [pieces=MS] "
           "[cme=CODE] [silence] [noecho] [urc=before|echo|value|end,...] [split=MS] [ends=crlf|cr|lf|lfcr] "
           "[reset]' for the n-th command taken up (from 0); 'hangup <n>' drops the line at the n-th, "
           "'opener <n>' has a second program open the line there, 'restart <n> TERM|INT|KILL' sends the "
           "signal to the program that holds the line")
        ->type_name("FILE");
    app.add_option_function<std::string>(
           "--seed",
           [&o](const std::string& v) {
               const auto n = adccmdline::WholeNumber(v);
               if (!n || *n < 0) throw CLI::ValidationError("--seed needs a whole number, not '" + v + "'");
               // Writes the same field as --schedule, so the two replace each other and do not
               // combine. Negative seeds are refused above, as the unsigned cast would turn them
               // into huge numbers.
               o.schedule =
                   RandomPhoneSchedule(static_cast<std::uint64_t>(*n), 200, std::chrono::milliseconds(1000));
           },
           "answer the first 200 commands by a random schedule drawn from seed N (delays and lateness up to "
           "a few seconds)")
        ->type_name("N");
    app.add_flag_callback(
        "--echo", [&o] { o.model.SetEcho(true); },
        "start with echo on, as after ATE1: every command line is sent back before its answer");
    app.add_option_function<std::string>(
           "--echo-command",
           [&o](const std::string& v) {
               // The "obey" shown as default is only help text: without this option no setter runs
               // and the model's own initial setting holds, so the two must be kept alike.
               if (v == "obey")
                   o.model.SetEchoCommand(EchoCommand::Obey);
               else if (v == "refuse")
                   o.model.SetEchoCommand(EchoCommand::Refuse);
               else if (v == "ignore")
                   o.model.SetEchoCommand(EchoCommand::Ignore);
               else
                   throw CLI::ValidationError("--echo-command needs obey, refuse or ignore, not '" + v + "'");
           },
           "how ATE0 and ATE1 are taken: obey (OK, echo off or on), refuse (ERROR), ignore (OK, echo "
           "unchanged)")
        ->type_name("HOW")
        ->default_str("obey");
    InOrder(
        app, "--service",
        [&o](const std::string& v) {
            if (!ParseService(v, o.model))
                throw CLI::ValidationError(
                    "--service needs OP:SENSOR=ANSWER with OP srv_open, open, srv_close or close, SENSOR " +
                    SensorList() + "or all, ANSWER ok, already-open or error; not '" + v + "'");
        },
        "how a sensor's service answers: OP srv_open, open, srv_close or close; SENSOR " + SensorList() +
            "or all; ANSWER ok, already-open or error (repeatable)")
        ->type_name("OP:SENSOR=ANSWER");
}

}  // namespace

// Options ahead of a bad one may already have been applied, so after a false return the contents
// of options are not to be used.
bool ParsePhoneSimOptions(int argc, const char* const* argv, PhoneSimOptions& options, std::string& error)
{
    CLI::App app{"", kName};
    Describe(app, options);
    return adccmdline::Understood(adccmdline::Parse(app, argc, argv), options.help, options.version, error);
}

std::string PhoneSimHelp() { return adccmdline::TextOf(kName, Describe, adccmdline::Help); }

std::string PhoneSimUsage() { return adccmdline::TextOf(kName, Describe, adccmdline::UsageHint); }

}  // namespace adchost
