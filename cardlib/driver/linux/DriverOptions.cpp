/*
 * Turns the program's arguments into a DriverOptions and builds the help and usage texts from the
 * same description of the options. Describe ties each option to a field of the struct it is given,
 * so parsing writes straight into the caller's options, and values already there appear as
 * defaults in the help. ParseDriverOptions and the two text functions all go through Describe, so
 * an option added there reaches parsing and help together.
 */
#include "DriverOptions.h"

#include <climits>

#include "DriverCore.h"
#include "ProgramCommandLine.h"

namespace adccard {

namespace {

constexpr const char* kName = "adc-card-driverd";

// `app` keeps references to `o` and its fields, in the bound options and in the lambdas, so `o`
// must live until parsing is over.
void Describe(CLI::App& app, DriverOptions& o)
{
    app.description(
        "Serves the simulated WDM card, until SIGINT or SIGTERM, as the device file that an unchanged "
        "application finds:\n"
        "    DIR/" ADC_INTERFACE_DIR
        "/0\n"
        "The world side is DIR/control: write a command, read the answer; reading it alone shows the card's "
        "state.");
    adccmdline::SetUpProgram(app);
    app.footer(std::string("Exit status: 0 served and stopped, 1 could not start, 2 bad command line,\n"
                           "3 FUSE could not mount here.\n"
                           "\n"
                           "World-side commands:\n") +
               DriverCore::Help());

    app.add_option("--root", o.filesystem.root,
                   "where to mount: a new or empty folder; created if missing and then removed at exit")
        ->type_name("DIR")
        ->default_str(o.filesystem.root);
    app.add_option_function<std::string>(
           "--ready-fd",
           [&o](const std::string& text) {
               const auto fd = adccmdline::WholeNumber(text);
               // The range is checked before the cast: 4294967297 would otherwise narrow to 1,
               // which is standard output.
               if (!fd || *fd < 0 || *fd > INT_MAX)
                   throw CLI::ValidationError("--ready-fd needs a descriptor number");
               o.filesystem.readyFd = static_cast<int>(*fd);
           },
           "write \"ready\" to FD once the device file is there")
        ->type_name("FD");
    app.add_option_function<std::string>(
           "--seed",
           [&o](const std::string& text) {
               const auto seed = adccmdline::WholeNumber(text);
               // 0 to 4294967295 pass; 4294967296 is refused here instead of wrapping to seed 0 in
               // the cast.
               if (!seed || *seed < 0 || *seed > UINT32_MAX)
                   throw CLI::ValidationError("--seed needs a number");
               o.seed = static_cast<std::uint32_t>(*seed);
           },
           "the seed of the card's data")
        ->type_name("N")
        ->default_str(std::to_string(o.seed));
    app.add_flag("--allow-other", o.filesystem.allowOther,
                 "let every user reach the card (needs root or user_allow_other)");
    app.add_flag("--allow-nonempty", o.allowNonEmpty,
                 "serve even in a folder that holds files (they are hidden while the card is served)");
    // `{false}` makes the flag store false when given; without it, giving the flag would set
    // answerInterrupts to true, its default.
    app.add_flag("--ignore-interrupts{false}", o.filesystem.answerInterrupts,
                 "hold a stalled request even when its caller is interrupted by a signal, as a driver "
                 "hung in the kernel would (for testing a program's time limits)");
    app.add_option("--command", o.commands, "a world-side command to run before serving (repeatable)")
        ->type_name("CMD")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

}  // namespace

bool ParseDriverOptions(int argc, const char* const* argv, DriverOptions& options, std::string& error)
{
    CLI::App app{"", kName};
    Describe(app, options);
    using adccmdline::ParseOutcome;
    ParseOutcome p = adccmdline::Parse(app, argc, argv);
    // Both outcomes get one wording that names the offending word; other outcomes keep the text
    // Parse gave them.
    if (p.kind == ParseOutcome::MissingValue || p.kind == ParseOutcome::Unexpected)
        p.text = "unexpected argument '" + p.word + "'";
    return adccmdline::Understood(p, options.help, options.version, error);
}

std::string DriverHelp() { return adccmdline::TextOf(kName, Describe, adccmdline::Help); }

std::string DriverUsage() { return adccmdline::TextOf(kName, Describe, adccmdline::UsageHint); }

}  // namespace adccard
