/*
 * Puts one set of conventions over CLI11, in an order that matters. SetUpProgram comes first, on
 * an app that has its name but no options or commands yet, because CLI11 hands these settings down
 * only to what is added later. Parse then turns CLI11's exceptions and its leftover words into one
 * ParseOutcome, which Understood reduces to going on or stopping. Help and UsageHint only read the
 * app and share one synopsis; Help measures the tags first so that commands and options get the
 * same description column.
 */
#include "ProgramCommandLine.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <sstream>
#include <vector>

namespace adccmdline {

namespace {

// Lines of --help fit a terminal of 80 columns; help2man reads them as they are.
constexpr std::size_t kLineWidth = 79;
// A longer tag does not push the column further right; it takes a line of its own and its
// description starts on the next.
constexpr std::size_t kWidestTag = 30;

std::vector<const CLI::App*> Commands(const CLI::App& app)
{
    // Given a filter, CLI11 returns the commands defined, not just those parsed. It keeps option
    // groups as nameless subcommands, which nobody can type.
    return app.get_subcommands([](const CLI::App* sub) { return !sub->get_name().empty(); });
}

std::vector<const CLI::Option*> Listed(const CLI::App& app)
{
    // A command's own help flag is the program's: --help is listed once.
    const bool command = app.get_parent() != nullptr;
    return app.get_options(
        [&](const CLI::Option* o) { return o->nonpositional() && !(command && o == app.get_help_ptr()); });
}

// "-h, --help" or "--port BASE": the option as it is typed.
std::string Tag(const CLI::Option& o)
{
    std::string tag;
    for (const std::string& s : o.get_snames()) tag += (tag.empty() ? "-" : ", -") + s;
    for (const std::string& l : o.get_lnames()) tag += (tag.empty() ? "--" : ", --") + l;
    // A flag has type size 0 and takes no value, so no value name follows it.
    if (o.get_type_size() != 0 && !o.get_type_name().empty()) tag += " " + o.get_type_name();
    return tag;
}

std::vector<std::string> Words(const std::string& text)
{
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// What the option does and its default, which is never split across lines.
std::vector<std::string> Description(const CLI::Option& o)
{
    std::vector<std::string> words = Words(o.get_description());
    if (!o.get_default_str().empty()) words.push_back("(default " + o.get_default_str() + ")");
    return words;
}

// The words in lines of at most `width` columns, each but the first after `indent`.
std::string Wrapped(const std::vector<std::string>& words, std::size_t indent, std::size_t width)
{
    std::string out;
    std::size_t column = 0;
    for (const std::string& word : words) {
        // column counts from the indent, so width must leave the indent out. A word that ends
        // exactly at width still fits; one longer than width is not cut but stands alone on its
        // line.
        if (column > 0 && column + 1 + word.size() > width) {
            out += '\n' + std::string(indent, ' ');
            column = 0;
        } else if (column > 0) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
    }
    return out;
}

std::string TagAndDescription(const std::string& tag, const std::vector<std::string>& description,
                              std::size_t column)
{
    std::string line = "  " + tag;
    // At least two spaces part a tag from its description: with column 14, a tag of 10 makes a
    // line of 12 and stays, a tag of 11 breaks.
    if (line.size() + 2 > column) {
        line += '\n';
        line += std::string(column, ' ');
    } else {
        line += std::string(column - line.size(), ' ');
    }
    return line + Wrapped(description, column, kLineWidth - column) + '\n';
}

std::string Synopsis(const CLI::App& app, const std::string& label)
{
    const std::string name = app.get_name();
    const std::vector<const CLI::App*> commands = Commands(app);
    if (commands.empty()) return label + ": " + name + " [OPTIONS]\n";
    std::string text;
    // Keeps the program names aligned: "Usage: " has 7 characters, and so have 3 spaces plus "or:
    // ". A label under two characters would wrap the unsigned subtraction.
    for (const CLI::App* c : commands)
        text += (text.empty() ? label + ": " : std::string(label.size() - 2, ' ') + "or: ") + name + " " +
                c->get_name() + " [OPTIONS]\n";
    return text;
}

}  // namespace

std::string VersionLine(const std::string& program) { return program + " " ADC_PROGRAM_VERSION; }

void SetUpProgram(CLI::App& app)
{
    app.set_help_flag("-h,--help", "show this help and exit");
    // The name is read here, so one set later would not show in the version.
    app.set_version_flag("--version", VersionLine(app.get_name()), "show the version and exit");
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // Unknown words now end up in remaining() instead of an exception; Parse relies on that to
    // name the first.
    app.allow_extras();
    app.require_subcommand(0, 1);
    // The same words on every platform: "/x" is no option on Windows either.
    app.allow_windows_style_options(false);
}

std::string Help(const CLI::App& app)
{
    std::vector<const CLI::App*> all = {&app};
    const std::vector<const CLI::App*> commands = Commands(app);
    all.insert(all.end(), commands.begin(), commands.end());

    std::size_t column = 0;
    for (const CLI::App* a : all)
        for (const CLI::Option* o : Listed(*a)) column = std::max(column, Tag(*o).size());
    for (const CLI::App* c : commands) column = std::max(column, c->get_name().size());
    column = std::min(column, kWidestTag) + 4;

    std::string text = Synopsis(app, "Usage");
    // Each line of the description is wrapped on its own; an indented one, such as a path, is kept as it is.
    std::istringstream description(app.get_description());
    // An empty line has no words and comes out empty, so paragraphs stay apart.
    for (std::string line; std::getline(description, line);)
        text += (line.rfind(' ', 0) == 0 ? line : Wrapped(Words(line), 0, kLineWidth)) + '\n';
    if (!commands.empty()) {
        text += "\nCommands:\n";
        for (const CLI::App* c : commands)
            text += TagAndDescription(c->get_name(), Words(c->get_description()), column);
    }
    for (const CLI::App* a : all) {
        const std::vector<const CLI::Option*> options = Listed(*a);
        if (options.empty()) continue;
        text += a == &app ? "\nOptions:\n" : "\nOptions of " + a->get_name() + ":\n";
        for (const CLI::Option* o : options) text += TagAndDescription(Tag(*o), Description(*o), column);
    }
    if (!app.get_footer().empty()) {
        text += '\n' + app.get_footer();
        if (text.back() != '\n') text += '\n';
    }
    return text;
}

std::string UsageHint(const CLI::App& app)
{
    return Synopsis(app, "usage") + "(" + app.get_name() + " --help tells more)\n";
}

std::optional<long long> WholeNumber(std::string_view text)
{
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) text.remove_prefix(1);
    int base = 10;
    // A bare "0x" stays decimal: from_chars stops at the x and the end check below refuses it.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    // from_chars would take a second sign.
    if (text.empty() || text.front() == '-') return std::nullopt;
    unsigned long long magnitude = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    constexpr auto kMax = static_cast<unsigned long long>(std::numeric_limits<long long>::max());
    // A negative number may be one larger in magnitude, as long long runs from -2^63 to 2^63 - 1.
    if (ec != std::errc{} || end != text.data() + text.size() || magnitude > kMax + (negative ? 1 : 0))
        return std::nullopt;
    if (!negative) return static_cast<long long>(magnitude);
    // 2^63 does not fit a long long, so the minimum cannot be made by negating and is returned
    // directly.
    return magnitude == kMax + 1 ? std::numeric_limits<long long>::min() : -static_cast<long long>(magnitude);
}

ParseOutcome Parse(CLI::App& app, int argc, const char* const* argv)
{
    ParseOutcome outcome;
    try {
        // The help, version and mismatch exceptions derive from ParseError, so their handlers must
        // stay ahead of its own.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        outcome.kind = ParseOutcome::HelpAsked;
        return outcome;
    } catch (const CLI::CallForVersion& e) {
        outcome.kind = ParseOutcome::VersionAsked;
        outcome.text = e.what();
        return outcome;
    } catch (const CLI::ArgumentMismatch&) {
        // An option takes the words after it as its value whatever they look
        // like, so a value can only be missing at the end of the line.
        outcome.kind = ParseOutcome::MissingValue;
        outcome.word = argc > 1 ? argv[argc - 1] : "";
        outcome.text = "option " + outcome.word + " needs a value";
        return outcome;
    } catch (const CLI::ParseError& e) {
        outcome.kind = ParseOutcome::Invalid;
        outcome.text = e.what();
        return outcome;
    }
    // true also gathers what the chosen command left over. The known options are already set by
    // now, so kind must be looked at before they are used.
    const std::vector<std::string> unknown = app.remaining(true);
    if (!unknown.empty()) {
        outcome.kind = ParseOutcome::Unexpected;
        outcome.word = unknown.front();
        outcome.text = "unknown option '" + outcome.word + "'";
    }
    return outcome;
}

// Writes only what the outcome calls for, so the caller clears help and version beforehand. Help
// and version count as understood: look at the flags before going on.
bool Understood(const ParseOutcome& outcome, bool& help, bool& version, std::string& error)
{
    switch (outcome.kind) {
    case ParseOutcome::Run:
        return true;
    case ParseOutcome::HelpAsked:
        help = true;
        return true;
    case ParseOutcome::VersionAsked:
        version = true;
        return true;
    case ParseOutcome::MissingValue:
    case ParseOutcome::Unexpected:
    case ParseOutcome::Invalid:
        break;
    }
    error = outcome.text;
    return false;
}

}  // namespace adccmdline
