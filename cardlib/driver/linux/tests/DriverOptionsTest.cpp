// The driver's command line, parsed in-process: what each option sets.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DriverOptions.h"

namespace adccardtest {
namespace {

using adccard::DriverOptions;

// Takes the list by value, so putting the program name in front leaves the caller's row untouched.
// No null pointer follows the last entry, so the parser must go by the count.
bool Parse(std::vector<const char*> args, DriverOptions& options, std::string& error)
{
    args.insert(args.begin(), "adc-card-driverd");
    return adccard::ParseDriverOptions(static_cast<int>(args.size()), args.data(), options, error);
}

TEST(DriverOptions, EachOptionSetsWhatTheDriverServesWith)
{
    DriverOptions o;
    std::string error;
    // The seed is given in hexadecimal, so 0x10 must come out as 16, and the root keeps its
    // trailing slash.
    ASSERT_TRUE(Parse({"--root", "/tmp/x/", "--ready-fd", "7", "--seed", "0x10", "--allow-other", "--command",
                       "temperature 30", "--command", "hold"},
                      o, error))
        << error;
    EXPECT_EQ("/tmp/x/", o.filesystem.root);
    EXPECT_EQ(7, o.filesystem.readyFd);
    EXPECT_EQ(16u, o.seed);
    EXPECT_TRUE(o.filesystem.allowOther);
    EXPECT_EQ((std::vector<std::string>{"temperature 30", "hold"}), o.commands) << "in the order given";
    EXPECT_FALSE(o.help || o.version);

    // With no arguments the parser sees a count of 1, the program name alone.
    DriverOptions defaults;
    ASSERT_TRUE(Parse({}, defaults, error)) << error;
    EXPECT_EQ(ADC_DEVICE_ROOT, defaults.filesystem.root);
    EXPECT_EQ(-1, defaults.filesystem.readyFd);
    EXPECT_EQ(1u, defaults.seed);
    EXPECT_FALSE(defaults.filesystem.allowOther);
    EXPECT_TRUE(defaults.commands.empty());
}

TEST(DriverOptions, BadValuesAreRefused)
{
    // 4294967296 is 2^32, one past the largest 32-bit value. "hold" is consumed as the value of
    // --command, which leaves "fire" over, and an option lacking its value is itself reported as
    // unexpected.
    struct Row {
        std::vector<const char*> args;
        const char* error;
    } const rows[] = {
        {{"--seed", "4294967296"}, "--seed needs a number"},
        {{"--seed", "-1"}, "--seed needs a number"},
        {{"--ready-fd", "-1"}, "--ready-fd needs a descriptor number"},
        {{"--command", "hold", "fire"}, "unexpected argument 'fire'"},
        {{"--seed"}, "unexpected argument '--seed'"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.error);
        DriverOptions o;
        // Fresh for each row, so a message from the row before cannot satisfy the comparison.
        std::string error;
        EXPECT_FALSE(Parse(row.args, o, error));
        EXPECT_EQ(row.error, error);
    }
}

TEST(DriverOptions, HelpGivesEveryDefault)
{
    const std::string help = adccard::DriverHelp();
    EXPECT_NE(std::string::npos, help.find("(default " ADC_DEVICE_ROOT ")")) << help;
    // The 1 is spelled out here, so a changed default seed must be changed here too.
    EXPECT_NE(std::string::npos, help.find("the seed of the card's data (default 1)")) << help;
}

}  // namespace
}  // namespace adccardtest
