// adcctl run in-process on its simulated card, as a person at the instrument uses it.

#include <gmock/gmock.h>

#include <unistd.h>

#include <cerrno>
#include <streambuf>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "AdcPlatform.h"
#include "AdcctlRun.h"
#include "CADIO.h"
#include "DeviceAccess.h"
#include "WdmCardModel.h"

namespace fs = std::filesystem;
using namespace adctools;
using adctoolstest::Adcctl;
using adctoolstest::RunResult;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Fixture for the tests that write real files. The folder's name carries the process id, so two
// runs of the tests at the same time do not meet in one folder, while the tests inside one process
// use the same path one after another. That works because TearDown removes the folder with all it
// holds before the next SetUp makes it again; several tests list the folder and rely on finding
// only their own files.
class AdcctlFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("adcctl-test-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    // Returns a string by value. The tests keep it in a named variable before passing c_str() on,
    // since a pointer into the temporary would dangle once its statement ended.
    std::string Path(const char* name) const { return (dir / name).string(); }
    fs::path dir;
};

// Runs one acquisition into both kinds of file, then compares the CSV row by row with the card
// model and looks in the SVG for its landmarks only.
TEST_F(AdcctlFiles, AnAcquisitionWritesItsPointsAsCsvAndPlot)
{
    const std::string csv = Path("a.csv"), svg = Path("a.svg");
    const RunResult r = Adcctl(
        {"acquire", "--length", "300", "--accumulations", "7", "--csv", csv.c_str(), "--plot", svg.c_str()});
    ASSERT_EQ(kExitOk, r.status) << r.err;
    // Both outputs go to files here, so the summary stays on standard output; with a dash as the
    // file name it moves to standard error.
    EXPECT_THAT(r.out, HasSubstr("acquired 300 points x 7 accumulations"));
    EXPECT_THAT(r.err, HasSubstr("acquisition over after"));

    std::ifstream in(csv);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ("point,word1,word2", line);
    // Serves as the index of the point expected next and, after the loop, as the number of rows
    // read, so a file cut short fails the count even if its rows were right.
    std::uint32_t rows = 0;
    while (std::getline(in, line)) {
        std::uint32_t w1, w2;
        // Seed 1 is what the simulated card uses when --sim-seed is not given, and 7 repeats the
        // --accumulations of the command above. Change either there and it must change here too.
        WdmCardModel::Point(1, rows, 7, w1, w2);
        // ASSERT rather than EXPECT: the first wrong row ends the test instead of reporting up to
        // 300 of them.
        ASSERT_EQ(std::to_string(rows) + "," + std::to_string(w1) + "," + std::to_string(w2), line);
        ++rows;
    }
    EXPECT_EQ(300u, rows);

    std::ifstream plot(svg);
    // The extra parentheses round the first argument keep this from being parsed as the
    // declaration of a function named text.
    const std::string text((std::istreambuf_iterator<char>(plot)), std::istreambuf_iterator<char>());
    EXPECT_THAT(text, HasSubstr("<svg"));
    EXPECT_THAT(text, HasSubstr("point index"));
    EXPECT_THAT(text, HasSubstr(">word 1<"));
    EXPECT_THAT(text, HasSubstr(">word 2<"));
    EXPECT_THAT(text, HasSubstr("</svg>"));
}

// Found out before the card is touched: a bad name must not cost an acquisition.
TEST_F(AdcctlFiles, AFileThatCannotBeWrittenIsRefusedBeforeAcquiring)
{
    // Two different ways to be unwritable: a path whose parent folders do not exist, and a path
    // that exists but is a folder.
    fs::create_directory(dir / "a-folder");
    const std::string missing = Path("no/such/dir/a.csv"), folder = Path("a-folder");
    for (const char* option : {"--csv", "--plot"}) {
        for (const std::string& path : {missing, folder}) {
            SCOPED_TRACE(std::string(option) + " " + path);
            const RunResult r = Adcctl({"acquire", "--length", "128", option, path.c_str()});
            EXPECT_EQ(kExitFile, r.status);
            EXPECT_THAT(r.err, HasSubstr("cannot write " + path + ": "));
            // That text appears on standard error once an acquisition has ended, as the first test
            // of this fixture shows. Its absence is the evidence that the name was refused before
            // the card ran.
            EXPECT_THAT(r.err, Not(HasSubstr("acquisition over")));
            EXPECT_EQ("", r.out);
        }
    }
}

// The two names are compared by the file they lead to, not by their spelling. The rows give the
// same spelling twice, one file spelled two ways, and standard output asked for twice; empty names
// are refused as well.
TEST_F(AdcctlFiles, TwoOutputsCannotShareAFile)
{
    // Joining paths with / does not normalise them, so alsoA keeps its "/./" and differs from a as
    // text while naming the same file. The rows below hold pointers into both strings, which
    // therefore must stay unchanged until the loop is over.
    const std::string a = Path("a.out"), alsoA = (dir / "." / "a.out").string();
    struct Row {
        std::vector<const char*> args;
        const char* says;
    } const rows[] = {
        {{"--csv", a.c_str(), "--plot", a.c_str()}, "--csv and --plot name the same file"},
        {{"--csv", a.c_str(), "--plot", alsoA.c_str()}, "--csv and --plot name the same file"},
        {{"--csv", "-", "--plot", "-"}, "--csv and --plot name the same file"},
        {{"--csv", ""}, "--csv wants a file name, or - for standard output"},
        {{"--plot", ""}, "--plot wants a file name, or - for standard output"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.says);
        std::vector<const char*> argv = {"adcctl", "acquire"};
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        std::ostringstream out, err;
        // The program name is the first entry of argv and is counted in argc, as in a real main.
        EXPECT_EQ(kExitUsage, RunAdcctl(int(argv.size()), argv.data(), out, err));
        EXPECT_THAT(err.str(), ::testing::StartsWith("adcctl: " + std::string(row.says)));
        EXPECT_FALSE(fs::exists(a)) << "nothing is left behind";
    }
}

// With the data on standard output, what people read goes to standard error.
TEST(Adcctl, ADashWritesTheDataToStandardOutputAlone)
{
    // Standard output must hold the header and the 130 rows and nothing else. A summary line among
    // them would be compared with a data row and fail.
    const RunResult r = Adcctl({"acquire", "--length", "130", "--accumulations", "2", "--csv", "-"});
    ASSERT_EQ(kExitOk, r.status) << r.err;
    std::istringstream csv(r.out);
    std::string line;
    std::getline(csv, line);
    EXPECT_EQ("point,word1,word2", line);
    std::uint32_t rows = 0, w1, w2;
    for (; std::getline(csv, line); ++rows) {
        WdmCardModel::Point(1, rows, 2, w1, w2);
        ASSERT_EQ(std::to_string(rows) + "," + std::to_string(w1) + "," + std::to_string(w2), line);
    }
    EXPECT_EQ(130u, rows);
    EXPECT_THAT(r.err, HasSubstr("acquired 130 points x 2 accumulations"));

    // The same for the plot: checking how the output starts and how it ends shows that no text for
    // people stands before or after the document.
    const RunResult svg = Adcctl({"acquire", "--length", "128", "--plot", "-"});
    ASSERT_EQ(kExitOk, svg.status) << svg.err;
    EXPECT_THAT(svg.out, ::testing::StartsWith("<?xml"));
    EXPECT_THAT(svg.out, ::testing::EndsWith("</svg>\n"));
}

TEST_F(AdcctlFiles, AFailedAcquisitionLeavesTheFilesAsTheyWere)
{
    const std::string fresh = Path("fresh.csv"), kept = Path("kept.svg");
    // The unnamed stream is destroyed at the semicolon, which flushes and closes the file, so the
    // text is on disk before adcctl starts.
    std::ofstream(kept) << "what was there";
    const RunResult r = Adcctl(
        {"acquire", "--sim-hold", "--timeout", "0.05", "--csv", fresh.c_str(), "--plot", kept.c_str()});
    EXPECT_EQ(kExitTimeout, r.status);
    EXPECT_FALSE(fs::exists(fresh));
    std::ifstream in(kept);
    EXPECT_EQ("what was there", std::string(std::istreambuf_iterator<char>(in), {}));
}

// Written beside and put in place once everything of the run was written: an
// output that fails later leaves no file created and an existing one as it was.
TEST_F(AdcctlFiles, AnOutputThatFailsLeavesNoFileBehind)
{
    const std::string fresh = Path("new.csv"), kept = Path("kept.csv");
    std::ofstream(kept) << "what was there";
    // The first pass names a CSV that does not exist yet, the second one that does. The folder is
    // examined only after both, so one listing covers what either pass may have left.
    for (const std::string& csv : {fresh, kept}) {
        SCOPED_TRACE(csv);
        // /dev/full can be opened but refuses what is written to it, so this failure comes with
        // the writing, after the acquisition, and not with the check of the names beforehand.
        const RunResult r =
            Adcctl({"acquire", "--length", "128", "--csv", csv.c_str(), "--plot", "/dev/full"});
        EXPECT_EQ(kExitFile, r.status);
        EXPECT_THAT(r.err, HasSubstr("cannot write /dev/full: No space left on device"));
    }
    std::ifstream in(kept);
    EXPECT_EQ("what was there", std::string(std::istreambuf_iterator<char>(in), {}));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir)) left.push_back(entry.path().filename().string());
    // The whole listing is compared, so besides new.csv a temporary file under some other name
    // would also show up here.
    EXPECT_EQ(std::vector<std::string>{"kept.csv"}, left);
}

TEST_F(AdcctlFiles, AFileReplacedKeepsItsPermissionsAndNothingElseIsLeft)
{
#ifdef _WIN32
    // GTEST_SKIP returns from the test, so on Windows the rest is compiled but not run.
    GTEST_SKIP() << "Windows keeps no permission bits of this kind";
#endif
    const std::string csv = Path("a.csv");
    std::ofstream(csv) << "old";
    // Mode 0640 is chosen to differ from what a new file usually gets: under the common umask 022
    // that would be 0644, and a replacement that did not take over the old bits would be noticed.
    fs::permissions(csv, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const RunResult r = Adcctl({"acquire", "--length", "128", "--csv", csv.c_str()});
    ASSERT_EQ(kExitOk, r.status) << r.err;
    std::ifstream in(csv);
    std::string first;
    std::getline(in, first);
    EXPECT_EQ("point,word1,word2", first);
    EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
              fs::status(csv).permissions() & fs::perms::mask);
    // Counts the entries of the folder: 1 is the CSV itself, and a temporary file left beside it
    // would make it 2.
    EXPECT_EQ(1, std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// A name in another encoding than UTF-8 must not make the JSON invalid.
TEST_F(AdcctlFiles, AFileNameThatIsNotUtf8IsEscapedInJson)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows names its files in UTF-16: such a name cannot be made";
#endif
    // The byte 0xE9 followed by a dot is not valid UTF-8. The dot also ends the hex escape in this
    // literal; a hex digit in its place would be taken as part of the escape.
    const std::string csv = Path("caf\xe9.csv");
    const RunResult r = Adcctl({"acquire", "--json", "--length", "128", "--csv", csv.c_str()});
    ASSERT_EQ(kExitOk, r.status) << r.err;
    EXPECT_THAT(r.out, HasSubstr("caf\\udce9.csv\",\"plot\":null}"));
    // Only the JSON text is escaped; the file on disk carries the raw byte.
    EXPECT_TRUE(fs::exists(csv));
}

TEST(Adcctl, AnAcquisitionThatNeverEndsTimesOut)
{
    const RunResult r = Adcctl({"acquire", "--sim-hold", "--timeout", "0.05"});
    EXPECT_EQ(kExitTimeout, r.status);
    EXPECT_THAT(r.err, HasSubstr("timeout"));
}

// Redrawn with carriage returns on a terminal; in a log each redraw would be a
// line of its own.
TEST(Adcctl, TheProgressLineIsDrawnOnATerminalOnly)
{
    // The same command runs twice and only the terminal flag differs. The comparisons with it work
    // in both directions: the redrawn line must be there on a terminal and must be missing in a
    // log, while the closing line is expected in both.
    for (const bool terminal : {false, true}) {
        SCOPED_TRACE(terminal ? "terminal" : "log");
        const char* argv[] = {"adcctl", "acquire", "--length", "128", "--sim-polls", "100"};
        std::ostringstream out, err;
        // The 6 is the number of entries in argv above and must follow it when an argument is
        // added or removed.
        ASSERT_EQ(kExitOk, RunAdcctl(6, argv, out, err, terminal)) << err.str();
        EXPECT_EQ(terminal, err.str().find('\r') != std::string::npos) << err.str();
        EXPECT_EQ(terminal, err.str().find("waiting for the acquisition") != std::string::npos);
        EXPECT_THAT(err.str(), HasSubstr("acquisition over after"));
    }
}

TEST(Adcctl, JsonIsOneObjectOnStandardOutput)
{
    // The output is the nearest converter step, not the 31 that was set. The analog span of -50 to
    // 1950 has 32767 steps: (31 + 50) / 2000 * 32767 = 1327.06, so the code is 1327, and 1327 *
    // 2000 / 32767 - 50 = 30.996124.
    const RunResult temp = Adcctl({"temp", "--json", "--sensor", "analog", "--sim-temperature", "31"});
    ASSERT_EQ(kExitOk, temp.status) << temp.err;
    EXPECT_EQ("{\"card\":\"wdm\",\"simulated\":true,\"sensor\":\"analog\",\"celsius\":30.996124}\n",
              temp.out);

    // JSON has no hexadecimal numbers, so the values appear in decimal: 0x1234 is 4660 and
    // 0xAB1234 is 11211316. The key, power monitor and switch are not on the command line and show
    // the values adcctl writes by itself.
    const RunResult io = Adcctl({"io", "--json", "--leds", "0x1234", "--relays", "0xAB1234"});
    ASSERT_EQ(kExitOk, io.status) << io.err;
    EXPECT_EQ(
        "{\"card\":\"wdm\",\"simulated\":true,\"leds\":{\"wrote\":4660,\"read\":4660},"
        "\"relays\":{\"wrote\":11211316,\"read\":11211316},\"key\":{\"wrote\":90,\"read\":90},"
        "\"power_monitor\":{\"wrote\":60,\"read\":60},\"optical_switch\":{\"wrote\":1,\"read\":32,"
        "\"why_read_differs\":\"the switch reads back its status, not the position written\"},"
        "\"switch_ready\":true,\"switch_success\":true}\n",
        io.out);

    // The summary in figures: the same as the text one gives.
    const RunResult text = Adcctl({"acquire", "--length", "128", "--accumulations", "2"});
    // The same acquisition as the text run above, on the same default seed, so the figures must
    // agree. The text rounds the mean to two places; JSON gives it in full, 678820 / 128 =
    // 5303.28125.
    const RunResult json = Adcctl({"acquire", "--json", "--length", "128", "--accumulations", "2"});
    ASSERT_EQ(kExitOk, json.status) << json.err;
    EXPECT_THAT(text.out, HasSubstr("word 1: min 3301, mean 5303.28, max 7251"));
    EXPECT_THAT(json.out, ::testing::StartsWith("{\"card\":\"wdm\",\"simulated\":true,\"trigger\":0,"
                                                "\"points\":128,\"accumulations\":2,\"seconds\":"));
    // The start and the end are matched separately because the elapsed seconds between them change
    // from run to run.
    EXPECT_THAT(json.out,
                ::testing::EndsWith(",\"polls\":3,\"word1\":{\"min\":3301,\"mean\":5303.28125,"
                                    "\"max\":7251},\"word2\":{\"min\":800,\"mean\":800,\"max\":800},"
                                    "\"csv\":null,\"plot\":null}\n"));
}

TEST(Adcctl, TemperatureFromEachSensor)
{
    // Only the leading digit is compared, because each sensor rounds 31 to a step of its own and
    // may land just below it, as the analog one does with 30.996124.
    for (const char* sensor : {"pt100", "analog", "tsic"}) {
        SCOPED_TRACE(sensor);
        const RunResult r = Adcctl({"temp", "--sensor", sensor, "--sim-temperature", "31"});
        ASSERT_EQ(kExitOk, r.status) << r.err;
        EXPECT_THAT(r.out, HasSubstr("temperature (" + std::string(sensor) + "): 3"));
    }
}

TEST(Adcctl, EveryPeripheralLineIsWrittenAndReadBack)
{
    // The key is given here to show that the option replaces the value written without it, which
    // is 90 or 0x5A in the JSON test. The output is compared whole, so widths count too: the
    // 24-bit relays are printed with eight digits.
    const RunResult r = Adcctl({"io", "--leds", "0x1234", "--relays", "0xAB1234", "--key", "0x21"});
    ASSERT_EQ(kExitOk, r.status) << r.err;
    EXPECT_EQ(
        "LEDs            wrote 0x1234  read 0x1234\n"
        "relays (24 bit) wrote 0x00AB1234  read 0x00AB1234\n"
        "key             wrote 0x21  read 0x21\n"
        "power monitor   wrote 0x3C  read 0x3C\n"
        // What the switch reads back is its status: the output says so.
        "optical switch  wrote 0x01  read 0x20  (the switch reads back its status, not the position "
        "written)\n"
        "optical switch ready: yes, success: yes\n",
        r.out);
}

// Checks only the status and that the usage text follows, over many kinds of mistake; the exact
// messages are the matter of AUsageErrorSaysWhatWasWrong.
TEST(Adcctl, BadCommandLinesAreUsageErrors)
{
    // Several of these numbers would get through the C library's strtoul, which skips leading
    // blanks, takes a plus or minus sign and stops quietly at the first character it cannot use,
    // as in "12x" or "0x". The parser has to be stricter than that. 0x10000 is one more than the
    // 16 LED bits can hold. The empty first row is adcctl started without arguments.
    const std::vector<std::vector<const char*>> lines = {
        {},
        {"launch"},
        {"acquire", "--length"},
        {"acquire", "--length", "12x"},
        {"acquire", "--length", "0"},
        {"acquire", "--accumulations", "70000"},
        {"acquire", "--timeout", "-1"},
        {"acquire", "--card", "pci"},
        {"acquire", "--leds", "1"},
        {"temp", "--sensor", "thermocouple"},
        {"io", "--leds", "0x10000"},
        {"io", "--leds", "0x"},
        {"io", "--leds", " 12"},
        {"io", "--leds", "+12"},
        {"io", "--key", "-0x1"},
        {"acquire", "--system", "--sim-polls", "3"},
        {"temp", "--sim-hold", "--system"},
        {"acquire", "temp"},
        {"acquire", "--length", "300", "300"},
        {"temp", "--device-root", ""},
        {"temp", "--device-root"},
        {"list", "--sim-seed", "2"},
        {"list", "--card", "isa"},
        {"acquire", "--device-root", "/tmp", "--card", "legacy"},
    };
    for (const auto& args : lines) {
        std::vector<const char*> argv = {"adcctl"};
        argv.insert(argv.end(), args.begin(), args.end());
        // Joins the words into a label for the failure message, as the rows carry no description
        // of their own.
        std::string shown;
        for (const char* a : args) shown += std::string(a) + " ";
        SCOPED_TRACE(shown);
        std::ostringstream out, err;
        EXPECT_EQ(kExitUsage, RunAdcctl(int(argv.size()), argv.data(), out, err));
        EXPECT_THAT(err.str(), HasSubstr("usage:"));
    }
}

TEST(Adcctl, ThePortCardsAreSimulatedAtTheirPortBase)
{
    struct Row {
        const char* card;
        const char* port;
    };
    // 0xFFE4 and 0xFFEB are the highest bases that fit: 28 ports from 0xFFE4 and 21 ports from
    // 0xFFEB both end exactly at 0xFFFF. One higher is a usage error, tested in
    // AUsageErrorSaysWhatWasWrong.
    for (const Row& row : {Row{"isa", "0x240"}, Row{"isa", "0x300"}, Row{"isa", "0xFFE4"},
                           Row{"legacy", "0x280"}, Row{"legacy", "0xFFEB"}}) {
        SCOPED_TRACE(testing::Message() << row.card << " at " << row.port);
        const RunResult r = Adcctl({"acquire", "--card", row.card, "--port", row.port, "--length", "300",
                                    "--accumulations", "7", "--sim-polls", "3"});
        ASSERT_EQ(kExitOk, r.status) << r.err;
        EXPECT_THAT(r.out, HasSubstr("acquired 300 points x 7 accumulations on the simulated " +
                                     std::string(row.card) + " card"));
        EXPECT_THAT(r.err, HasSubstr("(3 polls)"));
        // A window the simulated card did not answer could still give a run that looks finished,
        // so the data must not be all zeros.
        EXPECT_THAT(r.out, ::testing::Not(HasSubstr("min 0, mean 0")));
    }
}

TEST(Adcctl, TemperatureOnThePortCards)
{
    // No --sensor is given, so this also relies on pt100 being the default; the isa run below
    // likewise relies on the default port base.
    const RunResult legacy =
        Adcctl({"temp", "--card", "legacy", "--port", "0x280", "--sim-temperature", "31"});
    ASSERT_EQ(kExitOk, legacy.status) << legacy.err;
    EXPECT_THAT(legacy.out, HasSubstr("temperature (pt100): 3"));
    const RunResult isa = Adcctl({"temp", "--card", "isa", "--sensor", "tsic", "--sim-temperature", "31"});
    ASSERT_EQ(kExitOk, isa.status) << isa.err;
    EXPECT_THAT(isa.out, HasSubstr("temperature (tsic): 3"));
    // The legacy card serves the PT100 only.
    const RunResult analog = Adcctl({"temp", "--card", "legacy", "--sensor", "analog"});
    EXPECT_EQ(kExitCardError, analog.status);
    EXPECT_THAT(analog.err, HasSubstr("ReadTem failed: 102"));
}

TEST(Adcctl, AUsageErrorSaysWhatWasWrong)
{
    // A value that is no number at all is answered with the ranges of all cards, while a proper
    // number is judged against the card chosen: 4 points are refused for the wdm card though the
    // legacy card takes them. Where two options for the simulated card clash with --system, the
    // message expected names --sim-seed, the later one. 0x1000000 is 16777216, one more than 24
    // bits hold.
    struct Row {
        std::vector<const char*> args;
        const char* says;
    } const rows[] = {
        // Before the card is known: what some card takes.
        {{"acquire", "--length", "12x"},
         "--length wants a whole number (128 to 16300 on the wdm and isa cards, 1 to 32000 on the legacy "
         "card), "
         "not \"12x\""},
        {{"acquire", "--timeout", "-1"}, "--timeout wants a number from 0.001 to 86400, not \"-1\""},
        // Beyond every sensor the simulated reading would saturate, not show the setting.
        {{"temp", "--sim-temperature", "1951"},
         "--sim-temperature wants a number from -50 to 1950, not \"1951\""},
        {{}, "no command given"},
        {{"launch", "acquire"}, "unknown command \"launch\""},
        {{"acquire", "--accumulations"}, "--accumulations needs a value"},
        {{"acquire", "--leds", "1"}, "unknown option \"--leds\" for acquire"},
        {{"acquire", "--json", "--csv", "-"},
         "--json and an output file - would both write to standard output"},
        {{"temp", "--sim-polls", "2", "--system", "--sim-seed", "3"},
         "--sim-seed sets up the simulated card and does not go with --system"},
        {{"io", "--device-root", "/tmp", "--sim-hold"},
         "--sim-hold sets up the simulated card and does not go with --device-root"},
        {{"list", "--sim-polls", "3"}, "--sim-polls sets up the simulated card and does not go with list"},
        {{"list", "--card", "legacy"},
         "list is about the cards a driver serves; the legacy card has none and is reached at its --port"},
        // The library would wrap the window round to port 0.
        {{"acquire", "--card", "legacy", "--port", "0xFFEC"},
         "--port 0xFFEC would put the legacy card's 21 ports past 0xFFFF; its highest base is 0xFFEB"},
        {{"temp", "--card", "isa", "--port", "0xFFE5"},
         "--port 0xFFE5 would put the isa card's 28 ports past 0xFFFF; its highest base is 0xFFE4"},
        {{"io", "--card", "isa"}, "the isa card has no peripheral lines; they are the wdm card's"},
        {{"io", "--card", "legacy"}, "the legacy card has no peripheral lines; they are the wdm card's"},
        // Each card's own range, as the card library describes the card.
        {{"acquire", "--length", "4"},
         "--length 4 is outside the wdm card's range: it takes 128 to 16300 sample points"},
        {{"acquire", "--card", "isa", "--length", "16301"},
         "--length 16301 is outside the isa card's range: it takes 128 to 16300 sample points"},
        {{"acquire", "--accumulations", "65536"},
         "--accumulations 65536 is outside the wdm card's range: it takes 1 to 65535 accumulations"},
        {{"acquire", "--card", "legacy", "--length", "32001"},
         "--length 32001 is outside the legacy card's range: it takes 1 to 32000 sample points"},
        {{"acquire", "--length", "40000"},
         "--length 40000 is outside the wdm card's range: it takes 128 to 16300 sample points"},
        {{"acquire", "--trigger", "-1"},
         "--trigger -1 is outside the wdm card's range: it takes 0 to 255 as the trigger mode"},
        {{"acquire", "--card", "wdm", "--port", "0x300"},
         "--port does not apply to the wdm card: its driver finds it; the port base is the isa and legacy "
         "cards'"},
        {{"temp", "--port", "0x240"},
         "--port does not apply to the wdm card: its driver finds it; the port base is the isa and legacy "
         "cards'"},
        {{"io", "--relays", "0x1000000"},
         "--relays wants a whole number from 0 to 16777215, not \"0x1000000\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.says);
        std::vector<const char*> argv = {"adcctl"};
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        std::ostringstream out, err;
        EXPECT_EQ(kExitUsage, RunAdcctl(int(argv.size()), argv.data(), out, err));
        // The line break before "usage:" is part of the comparison, so the message must end
        // exactly where the row ends; added words would fail.
        EXPECT_THAT(err.str(), ::testing::StartsWith("adcctl: " + std::string(row.says) + "\nusage:"));
        EXPECT_EQ("", out.str());
    }
}

TEST(Adcctl, HelpIsAnsweredWhereverItIsAsked)
{
    // Help wins over what would otherwise be an error or a run: after another option and its
    // value, and even after a command that does not exist. The trace below takes the last word of
    // a row, so no row may be empty.
    for (const auto& args : std::vector<std::vector<const char*>>{{"--help"},
                                                                  {"-h"},
                                                                  {"help"},
                                                                  {"acquire", "--help"},
                                                                  {"io", "--leds", "1", "-h"},
                                                                  {"launch", "--help"}}) {
        std::vector<const char*> argv = {"adcctl"};
        argv.insert(argv.end(), args.begin(), args.end());
        SCOPED_TRACE(args.back());
        std::ostringstream out, err;
        EXPECT_EQ(kExitOk, RunAdcctl(int(argv.size()), argv.data(), out, err));
        EXPECT_THAT(out.str(), HasSubstr("adcctl acquire"));
        EXPECT_THAT(out.str(), HasSubstr("Exit status"));
        // Every command's options, wherever help was asked, with their defaults.
        for (const char* option : {"--sim-hold", "--length N", "--sensor SENSOR", "--relays N"})
            EXPECT_THAT(out.str(), HasSubstr(option));
        EXPECT_THAT(out.str(), HasSubstr("(default 0x240)"));
        EXPECT_EQ("", err.str());
    }
}

TEST(Adcctl, HelpNamesEachSensorsRangeAndEachCardsLimits)
{
    const RunResult r = Adcctl({"--help"});
    // As one line, wherever the help wraps it.
    std::string help;
    // Undoes the wrapping of the help. A line break followed by at least 20 blanks marks a
    // continuation, and break and indent together become one blank: "cards," and "1 to 32000" on
    // two lines become "cards, 1 to 32000". Other line breaks and the blanks inside a line stay,
    // which is why the padded columns can be looked for below.
    for (std::size_t i = 0; i < r.out.size(); ++i) {
        if (r.out[i] != '\n') {
            help += r.out[i];
            continue;
        }
        help += '\n';
        // For the break that ends the text, i + 1 equals the size, which compare allows; it then
        // compares an empty piece, finds it different and leaves the break alone.
        if (r.out.compare(i + 1, 20, std::string(20, ' ')) == 0) {
            help.back() = ' ';
            // Stops one short of the next word, because the loop's own ++i moves onto it.
            i = r.out.find_first_not_of(' ', i + 1) - 1;
        }
    }
    for (const char* shown : {"pt100   -16.758 to 252.465 °C", "analog  -50 to 1950 °C",
                              "tsic    -10 to 60 °C", "pt100 on the legacy card: -16.758 to 117.788 °C",
                              "128 to 16300 on the wdm and isa cards, 1 to 32000 on the legacy card",
                              "1 to 65535 on the wdm and isa cards, 1 to 65536 on the legacy card"})
        EXPECT_THAT(help, HasSubstr(shown));
}

// The legacy card's range is wider than the others': what it takes, it runs.
TEST(Adcctl, TheLegacyCardTakesItsWiderRange)
{
    // Both values lie outside the wdm card's limits, 4 below its 128 points and 65536 above its
    // 65535 accumulations, so the run succeeds only if the legacy card's own range is applied.
    const RunResult r = Adcctl(
        {"acquire", "--card", "legacy", "--port", "0x280", "--length", "4", "--accumulations", "65536"});
    ASSERT_EQ(kExitOk, r.status) << r.err;
    EXPECT_THAT(r.out, HasSubstr("acquired 4 points x 65536 accumulations on the simulated legacy card"));
}

// The converter's end codes are a saturated sensor (or one beyond its span, or
// none at all): never shown as a temperature, in text or JSON.
TEST(Adcctl, AReadingAtTheEndOfASensorsSpanIsOutOfRange)
{
    // All temperatures lie within the -50 to 1950 that --sim-temperature accepts, so the refusal
    // comes from the reading and not from the command line. The analog row sits exactly on the
    // lower end of its span, which already counts as out of range.
    struct Row {
        const char* card;
        const char* sensor;
        const char* celsius;
    } const rows[] = {
        {"wdm", "pt100", "-40"},     {"wdm", "pt100", "1500"}, {"wdm", "tsic", "1000"},
        {"wdm", "analog", "-50"},    {"isa", "tsic", "1000"},  {"legacy", "pt100", "-40"},
        {"legacy", "pt100", "1500"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.card << " " << row.sensor << " at " << row.celsius);
        const RunResult text =
            Adcctl({"temp", "--card", row.card, "--sensor", row.sensor, "--sim-temperature", row.celsius});
        EXPECT_EQ(kExitOutOfRange, text.status);
        EXPECT_EQ("", text.out);
        EXPECT_THAT(text.err, HasSubstr("adcctl: the " + std::string(row.sensor) + " sensor reads "));
        EXPECT_THAT(text.err, HasSubstr("this is not a temperature"));
        // JSON still puts its object on standard output, with null for the temperature, so a
        // program reading it gets an answer; the text form leaves standard output empty.
        const RunResult json = Adcctl(
            {"temp", "--json", "--card", row.card, "--sensor", row.sensor, "--sim-temperature", row.celsius});
        EXPECT_EQ(kExitOutOfRange, json.status);
        EXPECT_THAT(json.out, HasSubstr("\"celsius\":null,\"out_of_range\":true,\"reading\":"));
    }
    // Just inside the span it is a temperature.
    for (const char* inside : {"-15", "250"}) {
        const RunResult r = Adcctl({"temp", "--sim-temperature", inside});
        EXPECT_EQ(kExitOk, r.status) << inside << ": " << r.err;
    }
}

// Every write of standard output is checked: a full disk is an error, not a
// run that seemed to work.
TEST(Adcctl, AStandardOutputThatCannotBeWrittenIsAnError)
{
    // A stream buffer that takes nothing. It sets up no buffer area, so single characters go
    // straight to overflow and longer pieces to xsputn, and the first write already puts the
    // stream into its failed state.
    struct Full : std::streambuf {
        int overflow(int) override
        {
            // Set as a failed write to a full disk would leave it, for code that builds its
            // message from errno.
            errno = ENOSPC;
            return traits_type::eof();
        }
        std::streamsize xsputn(const char*, std::streamsize) override
        {
            errno = ENOSPC;
            // Fewer characters than asked for is how xsputn reports failure; the stream then sets
            // its badbit.
            return 0;
        }
    };
    // Takes in the text and JSON forms, the data sent to standard output and the help, as each of
    // them has to notice the failure.
    const std::vector<std::vector<const char*>> lines = {
        {"temp"},
        {"temp", "--json"},
        {"io"},
        {"io", "--json"},
        {"acquire", "--length", "128"},
        {"acquire", "--json"},
        {"acquire", "--csv", "-"},
        {"acquire", "--plot", "-"},
        {"--help"},
    };
    for (const auto& args : lines) {
        std::vector<const char*> argv = {"adcctl"};
        argv.insert(argv.end(), args.begin(), args.end());
        SCOPED_TRACE(testing::PrintToString(args));
        Full full;
        // The stream only points to the buffer, so full is declared first and outlives it.
        std::ostream out(&full);
        std::ostringstream err;
        EXPECT_EQ(kExitFile, RunAdcctl(int(argv.size()), argv.data(), out, err));
        EXPECT_THAT(err.str(), HasSubstr("adcctl: cannot write standard output: "));
    }
}

TEST(Adcctl, HelpShowsEveryDefault)
{
    const RunResult r = Adcctl({"--help"});
    struct Row {
        const char* option;
        const char* shown;
    } const rows[] = {
        {"--length N", "(default 1024)"},      {"--accumulations N", "(default 16)"},
        {"--timeout SECONDS", "(default 10)"}, {"--trigger N", "(default 0)"},
        {"--port BASE", "(default 0x240)"},    {"--sensor SENSOR", "(default pt100)"},
        {"--sim-polls N", "(default 3)"},      {"--sim-temperature C", "(default 25)"},
        {"--sim-seed N", "(default 1)"},       {"--card CARD", "(default wdm)"},
    };
    for (const Row& row : rows) {
        // The two blanks before and the one after the name tie the match to the start of an entry,
        // not to a mention of the option within a sentence.
        SCOPED_TRACE(row.option);
        // The option's entry runs from its name to the next option's.
        const std::size_t at = r.out.find("  " + std::string(row.option) + " ");
        // Must stop here when nothing is found, since substr throws when it starts beyond the end.
        ASSERT_NE(std::string::npos, at);
        // Continuation lines are indented further than two blanks and do not end the entry. If no
        // other option follows, find returns npos and the huge length is cut off at the end of the
        // text.
        const std::string entry = r.out.substr(at, r.out.find("\n  -", at) - at);
        EXPECT_THAT(entry, HasSubstr(row.shown));
    }
}

TEST(Adcctl, VersionNamesTheRelease)
{
    const RunResult r = Adcctl({"--version"});
    EXPECT_EQ(kExitOk, r.status);
    // The literals are joined at compile time, so ADC_PROGRAM_VERSION has to be defined as a
    // quoted string.
    EXPECT_EQ("adcctl " ADC_PROGRAM_VERSION "\n", r.out);
}

TEST(Adcctl, ARepeatedOptionCountsOnceWithItsLastValue)
{
    // Length and card are both repeated, with the two mixed, so the last value must win for each
    // option by itself. The 16 accumulations are the default.
    const RunResult r =
        Adcctl({"acquire", "--length", "200", "--card", "isa", "--length", "300", "--card", "wdm"});
    ASSERT_EQ(kExitOk, r.status) << r.err;
    EXPECT_THAT(r.out, HasSubstr("acquired 300 points x 16 accumulations on the simulated wdm card"));
}

TEST(Adcctl, NumbersAreDecimalOrHexadecimal)
{
    // Read as octal, 0200 would be 128, which the wdm card accepts as its shortest length. The run
    // would succeed all the same, so the number of points has to be checked and not only the
    // status.
    const RunResult leading = Adcctl({"acquire", "--length", "0200"});
    ASSERT_EQ(kExitOk, leading.status) << leading.err;
    EXPECT_THAT(leading.out, HasSubstr("acquired 200 points")) << "a leading zero is not octal";
    const RunResult hex = Adcctl({"acquire", "--length", "0x100"});
    ASSERT_EQ(kExitOk, hex.status) << hex.err;
    EXPECT_THAT(hex.out, HasSubstr("acquired 256 points"));
}

TEST(Adcctl, CardErrorsNameTheStatusCode)
{
    // The system's platform of this machine must have no card (on Windows the
    // simulated card's driver may be installed for other tests of the run).
    char path[1024];
    // The path is read only when a device was found, to name it in the reason for skipping.
    if (AdcPlatform::System().Device().FindDevice(kAdcCardInterface, 0, path, sizeof path))
        GTEST_SKIP() << "a card (or its driver) is present: " << path;
    // With --system adcctl goes to the devices of this machine instead of the simulated card, so
    // the failure is the one a user without a card would see.
    const RunResult r = Adcctl({"acquire", "--system"});
    EXPECT_EQ(kExitCardError, r.status);
    EXPECT_THAT(r.err, HasSubstr("ADConfig failed: 103 (configuring or starting the card failed)"));
}

}  // namespace
