#pragma once
// What the command lines of the ADC programs have in common, over CLI11:
// --version naming the release, a --help that lists every option with its
// default, the synopsis a usage error repeats, and one rule for whole numbers.
//
// A program builds its CLI::App (options whose checks throw
// CLI::ValidationError with the whole message), hands it to SetUpProgram and
// Parse, and words the outcome in its own voice.

#include <CLI/CLI.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace adccmdline {

// "NAME 1.7.2": what --version prints, with the project's release.
std::string VersionLine(const std::string& program);

// Gives `app`, named after its program, --version ("NAME 1.7.2") and the shared
// rules: one command at a time where there are commands, a repeated option
// keeps its last value, as people expect when they append to a command line
// (call it before adding options), and options are the same words on every
// platform.
void SetUpProgram(CLI::App& app);

// The text of --help: the synopsis, the description (each of its lines wrapped,
// an indented line kept as it is), the commands, every option
// of the program and then of each command (its value's name, what it does, its
// default) in lines of at most 79 columns, and the footer as it was given.
std::string Help(const CLI::App& app);

// What a usage error shows after its message: the synopsis ("usage: NAME
// [OPTIONS]", one line for each command where the program has commands) and
// where to learn more.
std::string UsageHint(const CLI::App& app);

// `text` (Help, UsageHint) of a program's app as `describe` builds it over the
// program's default options.
template <class Options>
std::string TextOf(const std::string& name, void (*describe)(CLI::App&, Options&),
                   std::string (*text)(const CLI::App&))
{
    Options defaults;
    CLI::App app{"", name};
    describe(app, defaults);
    return text(app);
}

// A whole number as people type it: decimal, or hexadecimal after 0x, with an
// optional leading '-'; a leading zero does not mean octal ("010" is ten).
// Nothing else may surround it: no sign '+', no spaces. Empty when the text is
// no such number or does not fit.
std::optional<long long> WholeNumber(std::string_view text);

struct ParseOutcome {
    enum Kind {
        Run,           // the options are set: go ahead
        HelpAsked,     // print Help(app) on standard output and end with 0
        VersionAsked,  // print `text` on standard output and end with 0
        MissingValue,  // `word`, the last word of the line, is an option that wants a value
        Unexpected,    // `word` (the first of them) is no option or command the program knows
        Invalid,       // a value was wrong
    };
    Kind kind = Run;
    std::string word;
    // Where the line was not understood, what was wrong: "option --delay needs
    // a value", "unknown option '--loud'", or the message of the value's check.
    std::string text;
};

// Parses argv[1..argc) into `app`. Words the program does not know are kept,
// not thrown, so that the program can say which was first.
ParseOutcome Parse(CLI::App& app, int argc, const char* const* argv);

// The usual ending of a parse: true to go on, with `help` or `version` set
// where the line asked for them; false with `error` set from the outcome.
bool Understood(const ParseOutcome& outcome, bool& help, bool& version, std::string& error);

}  // namespace adccmdline
