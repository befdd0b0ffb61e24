// The driver's rules without the kernel: what reaches the card, what is refused
// before it, and the world side's commands.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "AdcControlCodes.h"
#include "ControlRequest.h"
#include "DriverCore.h"

namespace adccardtest {
namespace {

using adccard::DriverCore;
// Each test gets a core and an opening of its own, so nothing carries over from one test to the
// next. reply holds the answer to the last Do only, which empties it first.
class DriverCoreTest : public ::testing::Test {
protected:
    bool Do(const std::string& commands)
    {
        reply.clear();
        return core.Command(commands, reply);
    }

    // ExpectRecords hands the same 7 to WdmCardModel::Point, so the two must change together.
    DriverCore core{7};
    DriverCore::Opening opening;
    std::string reply;
};

TEST_F(DriverCoreTest, RequestsWithinTheirBuffersReachTheCard)
{
    auto write = Request(AdcControl::WriteLED, {0x34, 0x12}, 0);
    ASSERT_EQ(0, core.Control(opening, write));
    // The low byte travels first: 0x34, 0x12 make 0x1234.
    EXPECT_EQ(0x1234, core.Model().Leds());

    auto read = Request(AdcControl::ReadLED, {}, 16);
    ASSERT_EQ(0, core.Control(opening, read));
    // Room for 16 bytes was offered and 2 were filled: returned is the length of the answer, not
    // of the room.
    EXPECT_EQ(2u, read.returned);
    EXPECT_EQ(0x34, read.out[0]);
    EXPECT_EQ(0x12, read.out[1]);
}

TEST_F(DriverCoreTest, LengthsBeyondTheRequestsBuffersAreRejectedBeforeTheCard)
{
    // An out_length of 16 passes in the test above, so 17 is the first one too long. The last pair
    // adds up to 0 in 32 bits, so a check of the sum alone would let it through.
    struct Case {
        std::uint32_t in, out;
    } const cases[] = {{17, 0}, {0, 17}, {0xFFFFFFFF, 0}, {0, 0xFFFFFFFF}, {0x80000000, 0x80000000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "in_length " << c.in << " out_length " << c.out);
        auto r = Request(AdcControl::ReadRelay, {}, 0);
        // The lengths are set by hand, since Request takes in_length from the vector and
        // 0xFFFFFFFF would need one of that size.
        r.in_length = c.in;
        r.out_length = c.out;
        // A leftover value: the refusal itself has to set returned to 0.
        r.returned = 99;
        EXPECT_EQ(EINVAL, core.Control(opening, r));
        EXPECT_EQ(0u, r.returned);
    }
    EXPECT_TRUE(core.Model().Log().empty());
}

TEST_F(DriverCoreTest, RequestsTheCardRefusesFailWithAnIoError)
{
    auto unknown = Request(0x222000, {}, 0);
    EXPECT_EQ(EIO, core.Control(opening, unknown));
    // The one refusal is used up by the first write, so the same write then succeeds.
    ASSERT_TRUE(Do("refuse 1"));
    auto write = Request(AdcControl::WriteLED, {1, 0}, 0);
    EXPECT_EQ(EIO, core.Control(opening, write));
    EXPECT_EQ(0, core.Control(opening, write));
}

// Each test starts after one acquisition of 16 records of 8 bytes, 128 bytes in all. The log is
// cleared last, so the counts in the tests cover their own requests only.
class DriverCoreReadTest : public DriverCoreTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Do("complete-after 0"));
        // The length is sent as four bytes, lowest first, and has to be set before the start that
        // uses it.
        auto length = Request(AdcControl::SetSamLength, {16, 0, 0, 0}, 0);
        auto start = Request(AdcControl::SamStart, {}, 0);
        ASSERT_EQ(0, core.Control(opening, length));
        ASSERT_EQ(0, core.Control(opening, start));
        ASSERT_EQ(1u, core.Model().Acquisitions());
        core.Model().ClearLog();
    }

    // Compares each 8-byte record, as two 32-bit words, with what the model computes for its
    // index; first is the index of the record that bytes begins with. Empty bytes would pass, so
    // the callers check the size beforehand.
    void ExpectRecords(const std::vector<std::uint8_t>& bytes, std::uint32_t first)
    {
        ASSERT_EQ(0u, bytes.size() % 8);
        for (std::size_t i = 0; i < bytes.size() / 8; ++i) {
            std::uint32_t w1, w2, got1, got2;
            WdmCardModel::Point(7, first + static_cast<std::uint32_t>(i), 1, w1, w2);
            std::memcpy(&got1, &bytes[8 * i], 4);
            std::memcpy(&got2, &bytes[8 * i + 4], 4);
            EXPECT_EQ(w1, got1) << "record " << first + i;
            EXPECT_EQ(w2, got2) << "record " << first + i;
        }
    }

    std::vector<std::uint8_t> out;
};

TEST_F(DriverCoreReadTest, AReadServesTheCardsRecordsFromItsOffset)
{
    ASSERT_EQ(0, core.Read(opening, 0, 8 * 16, out));
    EXPECT_EQ(8u * 16, out.size());
    ExpectRecords(out, 0);

    // The second piece of a read that the kernel split.
    ASSERT_EQ(0, core.Read(opening, 8 * 10, 8 * 4, out));
    // Byte offset 80 is record 10, so these are records 10 to 13.
    EXPECT_EQ(8u * 4, out.size());
    ExpectRecords(out, 10);
}

TEST_F(DriverCoreReadTest, AReadEndsWhereTheCardsRecordsEndAndTheNextSaysSo)
{
    ASSERT_EQ(0, core.Read(opening, 0, 8 * 100, out));
    EXPECT_EQ(8u * 16, out.size());
    // A reader looping for the rest is told the end, and the card is not read again.
    ASSERT_EQ(0, core.Read(opening, 0, 8 * 84, out));
    // The 84 records are what is left of the 100 after the 16 delivered. The offset is 0 again, so
    // only what the opening remembers can tell this read from a fresh one.
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(1u, core.Model().Log().size());
    // The read after that reads the card afresh.
    ASSERT_EQ(0, core.Read(opening, 0, 8 * 16, out));
    EXPECT_EQ(8u * 16, out.size());
    ExpectRecords(out, 0);
    // So does one after a control request.
    ASSERT_EQ(0, core.Read(opening, 0, 8 * 100, out));
    // The short read just before left an end to report. The control request cancels it, otherwise
    // the next read would come back empty.
    auto poll = Request(AdcControl::ReadAccState, {}, 10);
    ASSERT_EQ(0, core.Control(opening, poll));
    ASSERT_EQ(0, core.Read(opening, 0, 8 * 16, out));
    EXPECT_EQ(8u * 16, out.size());
    // Each opening of the device keeps its own reads apart.
    DriverCore::Opening other;
    // This leaves an end to report in opening alone; the read through other must still give all 16
    // records.
    ASSERT_EQ(0, core.Read(opening, 0, 8 * 100, out));
    ASSERT_EQ(0, core.Read(other, 0, 8 * 16, out));
    EXPECT_EQ(8u * 16, out.size());

    // A later piece of one read beyond the records ends that read.
    DriverCore::Opening split;
    ASSERT_EQ(0, core.Read(split, 8 * 20, 8 * 4, out));
    EXPECT_TRUE(out.empty());
    // Record 0 exists, yet this read is empty: the piece at record 20 found nothing and left the
    // end to be reported here.
    ASSERT_EQ(0, core.Read(split, 0, 8, out));
    EXPECT_TRUE(out.empty());
    // Far beyond the card's memory the card is not asked at all.
    core.Model().ClearLog();
    // Byte 2^40 is record 2^37, which cut to 32 bits would be record 0 and wrongly give data. The
    // last read through other was a full one, so no end left to report explains the empty result.
    ASSERT_EQ(0, core.Read(other, std::uint64_t{1} << 40, 8, out));
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(core.Model().Log().empty());
}

TEST_F(DriverCoreTest, AReadOfACardWithoutRecordsEndsAtOnceAndTheNextReadsAgain)
{
    std::vector<std::uint8_t> out;
    // An empty read from offset 0 has itself told the end, so nothing is left to report and both
    // reads reach the card. An empty piece at a later offset, as in the test above, does leave an
    // end behind.
    ASSERT_EQ(0, core.Read(opening, 0, 64, out));
    EXPECT_TRUE(out.empty());
    ASSERT_EQ(0, core.Read(opening, 0, 64, out));
    EXPECT_EQ(2u, core.Model().Log().size());
}

TEST_F(DriverCoreReadTest, ReadsOfPartialRecordsAreRejected)
{
    // Offset and size must each be a multiple of 8: {4, 8} fails by its offset alone, {8, 7} by
    // its size alone, and {3, 5} by both, although it ends at byte 8.
    struct Case {
        std::uint64_t offset;
        std::size_t size;
    } const cases[] = {{0, 1}, {0, 5}, {0, 12}, {4, 8}, {8, 7}, {3, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "offset " << c.offset << " size " << c.size);
        EXPECT_EQ(EINVAL, core.Read(opening, c.offset, c.size, out));
        EXPECT_TRUE(out.empty());
    }
    EXPECT_TRUE(core.Model().Log().empty());
}

TEST_F(DriverCoreReadTest, ARefusedReadFailsWithAnIoError)
{
    ASSERT_TRUE(Do("refuse-reads on"));
    // The request is well formed, 64 bytes being 8 whole records, so the card's refusal gives EIO
    // and not EINVAL.
    EXPECT_EQ(EIO, core.Read(opening, 0, 64, out));
    ASSERT_TRUE(Do("refuse-reads off"));
    EXPECT_EQ(0, core.Read(opening, 0, 64, out));
}

TEST_F(DriverCoreTest, WorldCommandsSetWhatTheCardPresents)
{
    ASSERT_TRUE(Do("sensor tsic\ntemperature 24.5\nswitch-status 0xA0\nkey 7\npwrmon 0x3\n")) << reply;
    // One write carries five lines, and each is answered by an ok of its own.
    EXPECT_EQ("ok\nok\nok\nok\nok\n", reply);

    auto sw = Request(AdcControl::ReadLSwitch, {}, 1);
    ASSERT_EQ(0, core.Control(opening, sw));
    EXPECT_EQ(0xA0, sw.out[0]);
    auto key = Request(AdcControl::ReadKey, {}, 1);
    ASSERT_EQ(0, core.Control(opening, key));
    EXPECT_EQ(7, key.out[0]);

    // The expected raw value comes from a second model set directly, so the test holds no
    // conversion of its own.
    WdmCardModel expected;
    expected.SetSensor(TemperatureSensor::Tsic506);
    expected.SetTemperature(24.5);
    EXPECT_EQ(expected.RawTemperature(), core.Model().RawTemperature());
    EXPECT_NE(std::string::npos, core.Status().find("pwrmon 0x03\n")) << core.Status();
    EXPECT_NE(std::string::npos, core.Status().find("sensor tsic\ntemperature 24.5\n")) << core.Status();
}

TEST_F(DriverCoreTest, AcquisitionsRunUntilTheWorldEndsThem)
{
    // Given before the start, so that the acquisition is still running when the test looks.
    ASSERT_TRUE(Do("hold"));
    auto start = Request(AdcControl::SamStart, {}, 0);
    ASSERT_EQ(0, core.Control(opening, start));
    EXPECT_TRUE(core.Model().Running());
    ASSERT_TRUE(Do("end"));
    EXPECT_FALSE(core.Model().Running());
    EXPECT_EQ(1u, core.Model().Acquisitions());
}

TEST_F(DriverCoreTest, TheLogTellsWhatTheCardSaw)
{
    auto write = Request(AdcControl::WriteLED, {0x34, 0x12}, 0);
    auto start = Request(AdcControl::SamStart, {}, 0);
    ASSERT_EQ(0, core.Control(opening, write));
    ASSERT_TRUE(Do("refuse 1"));
    EXPECT_EQ(EIO, core.Control(opening, start));
    ASSERT_TRUE(Do("log"));
    // A refused request is logged too, with a mark. The log's text comes before the ok of the log
    // command itself.
    EXPECT_EQ("write LEDs 0x1234\nstart (refused)\nok\n", reply);
    ASSERT_TRUE(Do("clear-log\nlog"));
    EXPECT_EQ("ok\nok\n", reply);
}

TEST_F(DriverCoreTest, TheCardIsGrantedToOneOpeningAtATime)
{
    DriverCore::Opening first, second;
    ASSERT_TRUE(core.Grant(first, 41));
    EXPECT_FALSE(core.Grant(second, 42));
    EXPECT_EQ(41, core.Holder());
    core.Release(second);
    EXPECT_EQ(41, core.Holder()) << "one that was refused gives nothing back";
    core.Release(first);
    EXPECT_EQ(0, core.Holder());
    ASSERT_TRUE(core.Grant(second, 42));
    const std::string status = core.Status();
    // Of three calls to Grant one was refused, so opens is 2: it counts grants, while open counts
    // those not yet released.
    EXPECT_NE(std::string::npos, status.find("\nopens 2\nopen 1\nholder 42\n")) << status;
}

TEST_F(DriverCoreTest, TheCardCanLeaveAndComeBack)
{
    EXPECT_TRUE(core.Present());
    ASSERT_TRUE(Do("absent"));
    EXPECT_FALSE(core.Present());
    EXPECT_NE(std::string::npos, core.Status().find("present 0\n"));
    ASSERT_TRUE(Do("present"));
    EXPECT_TRUE(core.Present());
}

TEST_F(DriverCoreTest, StallsHoldOneRequestEach)
{
    // TakeStall uses up one waiting stall and adds one to held. With none waiting it returns false
    // and held stays, as the last call shows.
    EXPECT_FALSE(core.TakeStall());
    ASSERT_TRUE(Do("stall\nstall"));
    EXPECT_NE(std::string::npos, core.Status().find("held 0\n")) << core.Status();
    EXPECT_TRUE(core.TakeStall());
    EXPECT_NE(std::string::npos, core.Status().find("held 1\n")) << core.Status();
    EXPECT_TRUE(core.TakeStall());
    EXPECT_FALSE(core.TakeStall());
    EXPECT_NE(std::string::npos, core.Status().find("held 2\n")) << core.Status();
}

TEST_F(DriverCoreTest, CommandsNotUnderstoodSayWhyAndChangeNothing)
{
    // 256 is one more than a byte can hold. Common number parsers accept nan and inf, so these
    // have to be refused separately.
    const char* const bad[] = {
        "bogus",           "temperature",        "temperature warm", "temperature 25 26",
        "sensor pt1000",   "switch-status 256",  "key -1",           "refuse -1",
        "refuse x",        "corrupt-parity yes", "hold now",         "answer-bytes 0x222040",
        "overstate",       "complete-after 1.5", "status please",    "temperature nan",
        "temperature inf", "temperature -inf",
    };
    for (const char* line : bad) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(Do(line));
        EXPECT_EQ(0u, reply.rfind("error: ", 0)) << reply;
        EXPECT_NE(std::string::npos, reply.find(line)) << reply;
    }
    // A misspelt command is unknown, whatever follows it.
    EXPECT_FALSE(Do("temprature 30"));
    EXPECT_EQ("error: unknown command: temprature 30\n", reply);
    // A write with a bad line changes nothing, not even by the lines before it;
    // blank lines and comments are skipped.
    EXPECT_FALSE(Do("# set up\n\nkey 5\nbogus\nkey 6\n"));
    EXPECT_EQ("error: unknown command: bogus\n", reply);
    // The valid "key 5" stood before the bad line, yet the key is still 0 and the reply holds no
    // ok for it.
    EXPECT_EQ(0, core.Model().Key());
    EXPECT_TRUE(Do("# set up\n\nkey 5\nkey 6\n"));
    EXPECT_EQ(6, core.Model().Key());
}

// Every command the help text shows, under each of its names, is one the driver
// takes (its arguments aside).
TEST_F(DriverCoreTest, EveryCommandTheHelpShowsIsUnderstood)
{
    std::istringstream help(DriverCore::Help());
    std::vector<std::string> names;
    for (std::string line; std::getline(help, line);) {
        // Usage lines are indented by exactly two blanks; deeper ones are passed over. For a line
        // of just two blanks, line[2] is the string's closing null, so reading it is allowed.
        if (line.rfind("  ", 0) != 0 || line[2] == ' ') continue;
        // "key BYTE | pwrmon BYTE", "hold | fire (or end)": a name starts the usage
        // and follows each bar; "(or NAME)" gives one more.
        std::istringstream usage(line.substr(2, 27));
        // Only 27 characters after the indent are read, so bars further right add no names. "hold
        // | fire (or end)" gives hold, then fire after the bar, then end without its bracket.
        bool nameNext = true;
        for (std::string word; usage >> word;) {
            if (nameNext) names.push_back(word);
            if (word == "(or" && usage >> word) names.push_back(word.substr(0, word.find(')')));
            nameNext = word == "|";
        }
    }
    // Guards the parsing above: if it found no names, the loop below would pass without checking
    // anything.
    for (const char* shown : {"sensor", "pwrmon", "fire", "end", "clear-log", "status"})
        EXPECT_NE(names.end(), std::find(names.begin(), names.end(), shown)) << shown << " is not shown";
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // The result is ignored, since a name without its arguments may well be refused; only the
        // reason matters here.
        Do(name);
        EXPECT_EQ(std::string::npos, reply.find("unknown command")) << reply;
    }
}

}  // namespace
}  // namespace adccardtest
