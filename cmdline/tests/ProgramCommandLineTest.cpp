// The conventions every program's command line shares: numbers, help layout,
// and how a parse ends.

#include <gmock/gmock.h>

#include <climits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramCommandLine.h"

using ::testing::HasSubstr;
using namespace adccmdline;

namespace {

// The long rows sit on both sides of each limit: the last number that fits and the first that does
// not. The negative limit is one further out than the positive one, so 9223372036854775808 is
// refused without a sign and accepted with a minus.
TEST(WholeNumber, IsDecimalOrHexadecimalAndNothingElse)
{
    struct Row {
        const char* text;
        std::optional<long long> value;
    } const rows[] = {
        {"0", 0},
        {"42", 42},
        {"010", 10},  // not octal
        {"0x10", 16},
        {"0XfF", 255},
        {"-7", -7},
        {"-0x1", -1},
        {"9223372036854775807", LLONG_MAX},
        {"-9223372036854775808", LLONG_MIN},
        {"0x7FFFFFFFFFFFFFFF", LLONG_MAX},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"0x", std::nullopt},
        {"0x-5", std::nullopt},
        {"--5", std::nullopt},
        {"+5", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"12x", std::nullopt},
        {"1.5", std::nullopt},
    };
    for (const Row& row : rows) {
        // The quotes make the empty text and the rows with a space before or after the digit
        // readable in a failure.
        SCOPED_TRACE(std::string("\"") + row.text + "\"");
        EXPECT_EQ(row.value, WholeNumber(row.text));
    }
}

// A program with two commands, a shared option and command options.
class TwoCommands : public ::testing::Test {
protected:
    void SetUp() override { Build(); }
    void Build()
    {
        // A new app each time, so nothing an earlier parse left in the old one is carried over.
        app_ = std::make_unique<CLI::App>("", "two");
        CLI::App& app = *app_;
        // The options write into these members, which outlive the app, so a rebuild has to reset
        // them by hand.
        root.clear();
        quiet = false;
        count = 3;
        app.description(
            "Does two things, one after the other, for as long as it takes this line to say so:\n"
            "    two fetch --count 3 && two show");
        SetUpProgram(app);
        // Lets a command pass options it does not know up to the program, so "fetch --root /x"
        // works. Commands copy this setting when they are added, so it has to come before
        // add_subcommand.
        app.fallthrough();
        app.footer("Exit status: 0 done.");
        // default_str is only the text help shows: root stays empty until the option is given.
        app.add_option("--root", root, "where to look")->type_name("DIR")->default_str("/dev/adc");
        app.add_flag("--quiet", quiet, "say nothing");
        CLI::App* fetch = app.add_subcommand("fetch", "fetch something");
        fetch
            ->add_option_function<std::string>(
                "--count",
                [this](const std::string& text) {
                    // "0x10" stores 16. "many" throws before count is touched, and Parse hands the
                    // message on unchanged as an Invalid outcome.
                    const auto v = WholeNumber(text);
                    if (!v) throw CLI::ValidationError("--count wants a number, not \"" + text + "\"");
                    count = *v;
                },
                "how many things to fetch, a description long enough to be wrapped at the end of the line")
            ->type_name("N")
            ->default_str("3");
        app.add_subcommand("show", "show what was fetched");
    }
    ParseOutcome Run(std::vector<const char*> args)
    {
        // Parsing starts at argv[1], so a program name has to fill the first place. args is a
        // copy, and the caller's row stays as it was.
        args.insert(args.begin(), "two");
        return Parse(*app_, static_cast<int>(args.size()), args.data());
    }

    std::unique_ptr<CLI::App> app_;
    std::string root;
    bool quiet = false;
    long long count = 3;
};

TEST_F(TwoCommands, HelpListsEveryOptionWithItsDefaultUnderItsCommand)
{
    const std::string help = Help(*app_);
    // The first description line breaks after "say", at 78 columns: a space and "so:" would make
    // it 82. The indented line below it is not wrapped.
    EXPECT_THAT(help, ::testing::StartsWith(
                          "Usage: two fetch [OPTIONS]\n"
                          "   or: two show [OPTIONS]\n"
                          "Does two things, one after the other, for as long as it takes this line to say\n"
                          "so:\n"
                          "    two fetch --count 3 && two show\n"));
    EXPECT_THAT(help, HasSubstr("\nCommands:\n  fetch "));
    EXPECT_THAT(help, HasSubstr("\nOptions:\n  -h, --help "));
    EXPECT_THAT(help, HasSubstr("  --version "));
    EXPECT_THAT(help, HasSubstr("  --root DIR "));
    EXPECT_THAT(help, HasSubstr("where to look (default /dev/adc)\n"));
    EXPECT_THAT(help, HasSubstr("\nOptions of fetch:\n  --count N "));
    EXPECT_THAT(help, HasSubstr("(default 3)\n"));
    EXPECT_THAT(help, ::testing::EndsWith("\nExit status: 0 done.\n"));
    // The help flag every command has is the program's, listed once.
    EXPECT_EQ(help.find("--help"), help.rfind("--help"));
    EXPECT_EQ(std::string::npos, help.find("Options of show"));

    std::istringstream lines(help);
    std::size_t descriptionColumn = 0;
    for (std::string line; std::getline(lines, line);) {
        SCOPED_TRACE(line);
        EXPECT_LE(line.size(), 79u);
        // Picks the tags that begin with a long name. This passes over "-h, --help", the indented
        // line of the description and continued descriptions, which start with more than two
        // spaces.
        if (line.rfind("  --", 0) == 0) {
            // A tag holds single spaces at most, as in "--root DIR", so the first double space
            // after the indent is the gap. The widest tag has 10 characters, which puts the
            // descriptions at column 14.
            const std::size_t column = line.find_first_not_of(' ', line.find("  ", 2));
            if (descriptionColumn == 0) descriptionColumn = column;
            EXPECT_EQ(descriptionColumn, column) << "descriptions start in one column";
        }
    }
    // Column 14 leaves 65 of the 79 columns, and the text up to "wrapped" fills exactly 65, so
    // "at" opens the next line. Rewording the description or widening a tag moves this break.
    EXPECT_THAT(
        help, HasSubstr("\n" + std::string(descriptionColumn, ' ') + "at the end of the line (default 3)\n"))
        << "a continued description keeps its column";
}

TEST_F(TwoCommands, AUsageErrorRepeatsTheSynopsis)
{
    EXPECT_EQ("usage: two fetch [OPTIONS]\n   or: two show [OPTIONS]\n(two --help tells more)\n",
              UsageHint(*app_));
    // Neither commands nor SetUpProgram are needed here; the hint uses just the name.
    CLI::App plain{"", "plain"};
    EXPECT_EQ("usage: plain [OPTIONS]\n(plain --help tells more)\n", UsageHint(plain));
}

TEST_F(TwoCommands, HowAParseEnds)
{
    struct Row {
        std::vector<const char*> args;
        ParseOutcome::Kind kind;
        const char* word;
        const char* text;
    } const rows[] = {
        {{"fetch", "--count", "0x10", "--root", "/x"}, ParseOutcome::Run, "", ""},
        {{"--root", "/x", "fetch"}, ParseOutcome::Run, "", ""},
        {{"fetch", "--help"}, ParseOutcome::HelpAsked, "", ""},
        {{"--version"}, ParseOutcome::VersionAsked, "", "two " ADC_PROGRAM_VERSION},
        {{"fetch", "--count"}, ParseOutcome::MissingValue, "--count", "option --count needs a value"},
        {{"fetch", "--root", "--quiet"}, ParseOutcome::Run, "", ""},  // a value may look like an option
        {{"fetch", "--count", "many"}, ParseOutcome::Invalid, "", "--count wants a number, not \"many\""},
        {{"fetch", "--colour", "--louder"},
         ParseOutcome::Unexpected,
         "--colour",
         "unknown option '--colour'"},
        {{"fetch", "extra"}, ParseOutcome::Unexpected, "extra", "unknown option 'extra'"},
        {{"launch"}, ParseOutcome::Unexpected, "launch", "unknown option 'launch'"},
        {{"fetch", "/count", "3"}, ParseOutcome::Unexpected, "/count", "unknown option '/count'"},
        {{"fetch", "show"},
         ParseOutcome::Unexpected,
         "show",
         "unknown option 'show'"},  // one command at a time
    };
    for (const Row& row : rows) {
        std::string shown;
        for (const char* a : row.args) shown += std::string(a) + " ";
        SCOPED_TRACE(shown);
        // Without a fresh fixture, a count or root set by one row would still be there in the
        // next.
        Build();
        const ParseOutcome p = Run(row.args);
        EXPECT_EQ(row.kind, p.kind);
        EXPECT_EQ(row.word, p.word);
        EXPECT_EQ(row.text, p.text);
    }
}

TEST_F(TwoCommands, ARepeatedOptionKeepsItsLastValue)
{
    // One option belongs to the command and one to the program, so this shows that the last-value
    // rule reaches both. The values mean nothing if the parse failed, hence the ASSERT.
    ASSERT_EQ(ParseOutcome::Run,
              Run({"fetch", "--count", "1", "--root", "/a", "--count", "2", "--root", "/b"}).kind);
    EXPECT_EQ(2, count);
    EXPECT_EQ("/b", root);
}

}  // namespace
