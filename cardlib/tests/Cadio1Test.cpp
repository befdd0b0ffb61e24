// CADIO1 on the simulated legacy port card: the port accesses of every member and
// the card's behaviour as an application sees it.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <type_traits>

#include "CADIO1.h"
#include "LegacyCardModel.h"
#include "PortTestSupport.h"

namespace adccardtest {
namespace {

constexpr std::uint16_t kBase = 0x280;
// The expected data is computed from LegacyCardModel::Sample with this same seed, so the rig's
// card and the expectations must share it.
constexpr std::uint32_t kSeed = 11;

// The cast keeps the sum in 16 bits, the width of a port number.
std::uint16_t B(unsigned offset) { return static_cast<std::uint16_t>(kBase + offset); }

// A port space with one legacy card at kBase and a CADIO1 driving it. The port space is declared
// first because io is constructed from it and must not outlive it.
struct LegacyRig {
    explicit LegacyRig(bool init = true)
    {
        ports.Attach(card, kBase, LegacyCardModel::kPorts);
        if (init) io.SysInit(kBase);
        // Logging starts after SysInit, so the log of an initialised rig begins empty. The card's
        // own counters do include SysInit, which is why some tests take a count beforehand and
        // subtract it.
        ports.SetLogging(true);
    }
    // Taken before the call under test and passed on as the start position, so that accesses made
    // earlier are left out of the comparison.
    std::size_t Mark() const { return ports.Log().size(); }

    SimPortSpace ports;
    LegacyCardModel card{kSeed};
    CADIO1 io{ports};
};

std::vector<PortWrite> Repeat(std::uint16_t port, std::uint8_t value, int times)
{
    return std::vector<PortWrite>(static_cast<std::size_t>(times), PortWrite{port, value});
}

void Append(std::vector<PortWrite>& to, const std::vector<PortWrite>& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

// The addresses the memory was stepped to, in order (low byte, high byte, pulse).
std::vector<std::uint16_t> SteppedAddresses(const SimPortSpace& ports, std::size_t from)
{
    std::vector<std::uint16_t> out;
    const auto writes = WritesIn(ports, from);
    // A low byte directly followed by a high byte counts as one address: 0xF7 then 0x03 gives
    // 0x03F7, which is 1015. The pulse is not looked at, so setting the accumulation length, which
    // uses the same two ports, shows up as a step too. Writing the bound as i + 1 keeps an empty
    // log from wrapping.
    for (std::size_t i = 0; i + 1 < writes.size(); ++i)
        if (writes[i].port == B(4) && writes[i + 1].port == B(5))
            out.push_back(static_cast<std::uint16_t>(writes[i].value | writes[i + 1].value << 8));
    return out;
}

// Copying and assigning must carry over the three public fields and make no port access, so that a
// copy never disturbs a card in use.
TEST(Cadio1, ConstructionAndCopyTouchNoPort)
{
    SimPortSpace ports;
    ports.SetLogging(true);
    CADIO1 io(ports);
    EXPECT_EQ(io.AcqSamLen, 0);
    EXPECT_EQ(io.PortBase, 0);
    EXPECT_EQ(io.AccClkReg, 0);
    io.AcqSamLen = 12;
    io.PortBase = 0x300;
    io.AccClkReg = 2;
    CADIO1 copy(io);
    CADIO1 assigned(ports);
    assigned = io;
    for (const CADIO1* c : {&copy, &assigned}) {
        EXPECT_EQ(c->AcqSamLen, 12);
        EXPECT_EQ(c->PortBase, 0x300);
        EXPECT_EQ(c->AccClkReg, 2);
    }
    EXPECT_TRUE(ports.Log().empty());
    static_assert(std::has_virtual_destructor_v<CADIO1>);
}

TEST(Cadio1, SysInitBringsTheCardToIdleInTheFixedOrder)
{
    LegacyRig rig(false);
    // Bit 0 is set beforehand to show that SysInit keeps it when it selects the clock. The first
    // write to B+6 is then 1 | 2 = 3, where a register starting at zero gives 2.
    rig.io.AccClkReg = 0x01;
    rig.io.SysInit(kBase);
    std::vector<PortWrite> expected = {{B(0x13), 0}, {B(0x14), 0}, {B(0x12), 0}};
    // Code 9 is what SetTrigMode writes for mode 2.
    Append(expected, Repeat(B(0x11), 9, 1001));
    Append(expected, {{B(0x08), 1}, {B(0x0A), 0}, {B(0x0B), 0}});
    Append(expected, Repeat(B(0x0C), 1, 4));
    Append(expected, {{B(4), 0},
                      {B(5), 1},
                      {B(6), 3},
                      {B(6), 3},
                      {B(6), 2},
                      {B(6), 3},
                      {B(0), 0},
                      {B(1), 0},
                      {B(2), 0},
                      {B(3), 0},
                      {B(9), 1}});
    EXPECT_EQ(WritesIn(rig.ports), expected);
    const auto& log = rig.ports.Log();
    std::size_t reads = 0;
    for (const auto& a : log) {
        if (a.write) continue;
        ++reads;
        EXPECT_EQ(a.port, B(9));
    }
    EXPECT_EQ(reads, 1u);
    // The length ports received 0 and 1, the bytes SetSamLen(257) writes, yet AcqSamLen is 1. A
    // DataRead after SysInit alone therefore delivers a single point.
    EXPECT_EQ(rig.io.AcqSamLen, 1);
    EXPECT_EQ(rig.io.PortBase, kBase);
    EXPECT_EQ(rig.io.AccClkReg, 3);
    EXPECT_EQ(rig.card.LastRun(0x11), 1001u);
}

TEST(Cadio1, SysInitStartsFromZeroClockRegister)
{
    LegacyRig rig(false);
    rig.io.SysInit(kBase);
    const auto clock = WritesTo(rig.ports, B(6));
    // Bit 1 selects the clock and bit 0 is its line. From zero the select writes 2, then the line
    // goes high (3), low (2) and high (3), which leaves AccClkReg at 3 for whatever is called
    // next.
    EXPECT_EQ(clock, (std::vector<PortWrite>{{B(6), 2}, {B(6), 3}, {B(6), 2}, {B(6), 3}}));
}

TEST(Cadio1, TriggerModesMapToCodesWrittenThousandAndOneTimes)
{
    // Modes 0, 1, 2, 4, 5, 6, 8 and 20 have their own codes, and the others tried all give 14. The
    // negative rows stand for char values above 127: -108 is the byte 148 where char is signed.
    const std::pair<int, std::uint8_t> rows[] = {
        {0, 0},  {1, 8},   {2, 9},   {3, 14},  {4, 10},  {5, 11},         {6, 12},   {7, 14},
        {8, 13}, {10, 14}, {20, 15}, {21, 14}, {-1, 14}, {255 - 256, 14}, {-108, 14} /* 148 */};
    for (auto [mode, code] : rows) {
        SCOPED_TRACE(mode);
        LegacyRig rig;
        const std::size_t from = rig.Mark();
        // SysInit has already written this port 1001 times, so the total is compared as a
        // difference.
        const std::uint32_t before = rig.card.Writes(0x11);
        rig.io.SetTrigMode(static_cast<char>(mode));
        EXPECT_EQ(WritesIn(rig.ports, from), Repeat(B(0x11), code, 1001));
        EXPECT_EQ(rig.card.Writes(0x11) - before, 1001u);
        EXPECT_EQ(rig.card.LastWritten(0x11), code);
    }
}

TEST(Cadio1, LengthAndTimesSettersClampAndWriteMinusOne)
{
    struct Row {
        const char* name;
        std::function<void(CADIO1&)> call;
        std::vector<PortWrite> writes;
    };
    // The sample length goes out as one low byte and then the high byte four times in a row.
    auto sam = [](std::uint8_t lo, std::uint8_t hi) {
        std::vector<PortWrite> w = {{B(0x0B), lo}};
        Append(w, Repeat(B(0x0C), hi, 4));
        return w;
    };
    // The value is clamped first and then written less one, low byte before high byte. AccLen 1000
    // becomes 999 = 0x03E7, and AccTimes 300 becomes 299 = 0x012B. Zero and negative values count
    // as 1 and so write 0. The upper limits are 32768 for both lengths and 65536 for the times,
    // which is why 70000 writes 0xFFFF.
    const std::vector<Row> rows = {
        {"SamLen 0", [](CADIO1& c) { c.SetSamLen(0); }, sam(0, 0)},
        {"SamLen -9", [](CADIO1& c) { c.SetSamLen(-9); }, sam(0, 0)},
        {"SamLen 257", [](CADIO1& c) { c.SetSamLen(257); }, sam(0, 1)},
        {"SamLen 32768", [](CADIO1& c) { c.SetSamLen(32768); }, sam(0xFF, 0x7F)},
        {"SamLen 99999", [](CADIO1& c) { c.SetSamLen(99999); }, sam(0xFF, 0x7F)},
        {"AccLen 0", [](CADIO1& c) { c.SetAccLen(0); }, {{B(4), 0}, {B(5), 0}}},
        {"AccLen 1000", [](CADIO1& c) { c.SetAccLen(1000); }, {{B(4), 0xE7}, {B(5), 0x03}}},
        {"AccLen 40000", [](CADIO1& c) { c.SetAccLen(40000); }, {{B(4), 0xFF}, {B(5), 0x7F}}},
        {"AccTimes -1", [](CADIO1& c) { c.SetAccTimes(-1); }, {{B(0x13), 0}, {B(0x14), 0}}},
        {"AccTimes 65536", [](CADIO1& c) { c.SetAccTimes(65536); }, {{B(0x13), 0xFF}, {B(0x14), 0xFF}}},
        {"AccTimes 70000", [](CADIO1& c) { c.SetAccTimes(70000); }, {{B(0x13), 0xFF}, {B(0x14), 0xFF}}},
        {"AccTimes 300", [](CADIO1& c) { c.SetAccTimes(300); }, {{B(0x13), 0x2B}, {B(0x14), 0x01}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LegacyRig rig;
        const std::size_t from = rig.Mark();
        row.call(rig.io);
        EXPECT_EQ(WritesIn(rig.ports, from), row.writes);
    }
}

TEST(Cadio1, SinglePortMembersWriteTheirByte)
{
    struct Row {
        const char* name;
        std::function<void(CADIO1&)> call;
        std::vector<PortWrite> writes;
    };
    // The clock rows depend on SysInit having left AccClkReg at 3: clearing bit 1 gives 1, and
    // clearing bit 0 gives 2. write5742 sends its byte as four bit pairs, lowest first, so 0xB4
    // (10 11 01 00) goes out as 0, 1, 3, 2.
    const std::vector<Row> rows = {
        {"SetACCMR", [](CADIO1& c) { c.SetACCMR(); }, {{B(8), 1}}},
        {"ClrACCMR", [](CADIO1& c) { c.ClrACCMR(); }, {{B(8), 0}}},
        {"SetOPENOPT", [](CADIO1& c) { c.SetOPENOPT(); }, {{B(0x0A), 1}}},
        {"ClrOPENOPT", [](CADIO1& c) { c.ClrOPENOPT(); }, {{B(0x0A), 0}}},
        {"SetPCMR", [](CADIO1& c) { c.SetPCMR(); }, {{B(0x10), 1}}},
        {"ClrPCMR", [](CADIO1& c) { c.ClrPCMR(); }, Repeat(B(0x10), 0, 1001)},
        {"OneLOGCK", [](CADIO1& c) { c.OneLOGCK(); }, {{B(0x12), 0}}},
        {"WFirstJD", [](CADIO1& c) { c.WFirstJD(0xE7); }, {{B(0), 0xE7}}},
        {"AccSelClkR", [](CADIO1& c) { c.AccSelClkR(); }, {{B(6), 1}}},
        {"AccClkd01 0", [](CADIO1& c) { c.AccClkd01(0); }, {{B(6), 2}}},
        {"AccClkd01 nonzero", [](CADIO1& c) { c.AccClkd01(-7); }, {{B(6), 3}}},
        {"write5742 0xB4",
         [](CADIO1& c) { c.write5742(0xB4); },
         {{B(1), 0}, {B(1), 1}, {B(1), 3}, {B(1), 2}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LegacyRig rig;
        const std::size_t from = rig.Mark();
        row.call(rig.io);
        EXPECT_EQ(WritesIn(rig.ports, from), row.writes);
    }
}

TEST(Cadio1, ClockRegisterKeepsItsOtherBit)
{
    // Starting from 3, each call changes its own bit and keeps the other: deselecting gives 1,
    // line low gives 0, and selecting again gives 2.
    LegacyRig rig;
    rig.io.AccSelClkR();
    EXPECT_EQ(rig.io.AccClkReg, 1);
    rig.io.AccClkd01(0);
    EXPECT_EQ(rig.io.AccClkReg, 0);
    rig.io.AccSelClkD();
    EXPECT_EQ(rig.io.AccClkReg, 2);
}

TEST(Cadio1, Write5741ComposesControlStrobeAndHighBits)
{
    LegacyRig rig;
    const std::size_t from = rig.Mark();
    EXPECT_EQ(rig.io.write5741(0xFF, 0xFF, 0xFF), 0x1F);
    // The first argument supplies bits 3 and 4, the second bit 2 and the third bits 0 and 1; other
    // bits are dropped. 0xE7 has neither bit 3 nor bit 4, 0x02 lacks bit 2, and 0x06 leaves 2, so
    // the byte is 0x02.
    EXPECT_EQ(rig.io.write5741(0xE7, 0x02, 0x06), 0x02);
    EXPECT_EQ(WritesIn(rig.ports, from), (std::vector<PortWrite>{{B(0), 0x1F}, {B(0), 0x02}}));
}

TEST(Cadio1, AcqStartClampsAndProgramsTheCard)
{
    struct Row {
        adc_long samples, times;
        adc_long acqSamLen;
        std::uint8_t timesLow, timesHigh, samLow, samHigh, accLow, accHigh;
    };
    // Samples are clamped to 1..32000 and times to 1..65536. Both length registers are set for 16
    // points more than asked, less one: 1000 gives 1015 = 0x03F7, and 40000 gives 32015 = 0x7D0F.
    // AcqSamLen keeps the clamped count without the extra 16, and DataRead relies on that.
    const Row rows[] = {
        {0, 0, 1, 0, 0, 16, 0, 16, 0},
        {-4, -4, 1, 0, 0, 16, 0, 16, 0},
        {40000, 70000, 32000, 0xFF, 0xFF, 0x0F, 0x7D, 0x0F, 0x7D},
        {1000, 3, 1000, 2, 0, 0xF7, 0x03, 0xF7, 0x03},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.samples << "," << row.times);
        LegacyRig rig;
        const std::size_t from = rig.Mark();
        rig.io.AcqStart(row.samples, row.times);
        EXPECT_EQ(rig.io.AcqSamLen, row.acqSamLen);
        EXPECT_EQ(WritesTo(rig.ports, B(0x13), from), (std::vector<PortWrite>{{B(0x13), row.timesLow}}));
        EXPECT_EQ(WritesTo(rig.ports, B(0x14), from), (std::vector<PortWrite>{{B(0x14), row.timesHigh}}));
        EXPECT_EQ(WritesTo(rig.ports, B(0x0B), from), (std::vector<PortWrite>{{B(0x0B), row.samLow}}));
        EXPECT_EQ(WritesTo(rig.ports, B(0x0C), from), Repeat(B(0x0C), row.samHigh, 4));
        EXPECT_EQ(rig.card.LastRun(0x0C), 4u);
        // After the clearing: the accumulation length, then one clock pulse.
        const auto writes = WritesIn(rig.ports, from);
        // The clock line goes low and high while bit 1 is still set. Bit 1 is then cleared, and
        // the write to B+0x10 that starts the run comes last, once everything else is programmed.
        const std::vector<PortWrite> tail = {{B(4), row.accLow}, {B(5), row.accHigh}, {B(6), 2},   {B(6), 3},
                                             {B(6), 1},          {B(8), 1},           {B(0x10), 1}};
        // Must be an ASSERT: with fewer writes than the tail holds, the iterator arithmetic below
        // would go before the beginning.
        ASSERT_GE(writes.size(), tail.size());
        EXPECT_EQ(
            std::vector<PortWrite>(writes.end() - static_cast<std::ptrdiff_t>(tail.size()), writes.end()),
            tail);
        EXPECT_TRUE(rig.card.Running());
    }
}

TEST(Cadio1, AcqStartOrderAndAccessCountsReachThePorts)
{
    LegacyRig rig;
    const std::size_t from = rig.Mark();
    rig.io.AcqStart(100, 1);
    const auto writes = WritesIn(rig.ports, from);
    // ClrPCMR, times (2), LOGCK, SamLen (5), ClrACCMR, clock select + line (2),
    // clearing (5 x 32768), AccLen (2), pulse (2), select R, ACCMR, PCMR.
    EXPECT_EQ(writes.size(), 1001u + 2 + 1 + 5 + 1 + 2 + 5 * 32768 + 2 + 2 + 1 + 1 + 1);
    EXPECT_EQ(rig.card.LastRun(0x10), 1u);  // the final SetPCMR after 1001 zeros
    std::size_t zeros = 0;
    while (zeros < writes.size() && writes[zeros] == PortWrite{B(0x10), 0}) ++zeros;
    EXPECT_EQ(zeros, 1001u);
    // The fixed indices follow from the 1001 leading zeros: the times at 1001 and 1002, LOGCK at
    // 1003, the five sample length writes at 1004 to 1008, ClrACCMR at 1009 and the clock select
    // at 1010. Adding or removing a write in AcqStart shifts all that come after it.
    EXPECT_EQ(writes[1001], (PortWrite{B(0x13), 0}));
    EXPECT_EQ(writes[1003], (PortWrite{B(0x12), 0}));
    EXPECT_EQ(writes[1009], (PortWrite{B(8), 0}));
    EXPECT_EQ(writes[1010], (PortWrite{B(6), 3}));  // select D (line still high from SysInit)
    // One read of B+0x00 between ClrACCMR and the clock select.
    std::size_t reads = 0;
    for (std::size_t i = from; i < rig.ports.Log().size(); ++i)
        if (!rig.ports.Log()[i].write) {
            ++reads;
            EXPECT_EQ(rig.ports.Log()[i].port, B(0));
        }
    EXPECT_EQ(reads, 1u);
    const auto steps = SteppedAddresses(rig.ports, from);
    ASSERT_EQ(steps.size(), 32768u + 1);  // the clearing, then the accumulation length
    for (std::uint32_t a = 0; a < 32768; ++a) ASSERT_EQ(steps[a], a);
    // One write to B+7 for each address cleared. SysInit writes nothing there, so the total needs
    // no count taken beforehand.
    EXPECT_EQ(rig.card.Writes(7), 32768u);
}

TEST(Cadio1, AcqStartClearsTheWholeMemory)
{
    LegacyRig rig;
    // The run must not finish here, because accumulated samples would hide whether the clearing
    // reached every address.
    rig.card.SetStatusReadsUntilOver(0);
    std::uint32_t dirty = 0;
    for (std::uint32_t a = 0; a < LegacyCardModel::kMemoryPoints; ++a) dirty += rig.card.Word(0, a) != 0;
    // Guards against an empty proof: had the memory been zero from the start, the checks below
    // would pass without any clearing. The threshold leaves room for words that happen to be zero.
    ASSERT_GT(dirty, 30000u);  // power-on garbage
    rig.io.AcqStart(10, 1);
    for (std::uint32_t a = 0; a < LegacyCardModel::kMemoryPoints; ++a) {
        ASSERT_EQ(rig.card.Word(0, a), 0u) << a;
        ASSERT_EQ(rig.card.Word(1, a), 0u) << a;
    }
}

TEST(Cadio1, AcquisitionEndsAfterStatusReadsAndDeliversPointsDownward)
{
    LegacyRig rig;
    rig.card.SetStatusReadsUntilOver(5);
    rig.io.AcqStart(1000, 3);
    // polls starts at 1 because the call that ends the loop is not counted inside it: four zero
    // answers raise it to 5, the read at which the model reports the end.
    int polls = 1;
    while (rig.io.IsAcqOver() == 0) ++polls;
    EXPECT_EQ(polls, 5);
    EXPECT_EQ(rig.io.IsAcqOver(), 8);
    // The buffers are longer than the acquisition and filled with a marker, so a point written
    // past the 1000 delivered would be seen.
    std::vector<adc_ulong> d1(5000, 0xFFFFFFFF), d2(5000, 0xFFFFFFFF);
    const std::size_t from = rig.Mark();
    EXPECT_EQ(rig.io.DataRead(d1.data(), d2.data(), 5000), 1000);
    for (std::uint32_t i = 0; i < 1000; ++i) {
        // The card holds 1016 points at addresses 0 to 1015 and is read from the top down. The
        // first ten steps, 1015 to 1006, deliver nothing, so point 0 comes from 1005 and point 999
        // from 6. Each word is three times the sample because three accumulations were asked for.
        const std::uint32_t address = 1005 - i;
        ASSERT_EQ(d1[i], 3 * LegacyCardModel::Sample(kSeed, 0, address)) << i;
        ASSERT_EQ(d2[i], 3 * LegacyCardModel::Sample(kSeed, 1, address)) << i;
    }
    EXPECT_EQ(d1[1000], 0xFFFFFFFFu);  // nothing beyond the points delivered
    const auto steps = SteppedAddresses(rig.ports, from);
    // Ten lead-in steps plus 1000 points, ending at address 6.
    ASSERT_EQ(steps.size(), 1010u);
    for (std::uint32_t k = 0; k < 1010; ++k) ASSERT_EQ(steps[k], 1015 - k);
    EXPECT_FALSE(rig.card.Running());
}

TEST(Cadio1, DataWordsAreTwentyFourBits)
{
    LegacyRig rig;
    rig.card.SetStatusReadsUntilOver(1);
    // 65536 accumulations shift each sample up by 16 bits, so after the cut to 24 bits just its
    // low byte remains, in the third byte. A sample of 0x0123 would read as 0x230000.
    rig.io.AcqStart(50, 65536);
    EXPECT_EQ(rig.io.IsAcqOver(), 8);
    adc_ulong d1[50], d2[50];
    ASSERT_EQ(rig.io.DataRead(d1, d2, 50), 50);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(d1[i] >> 24, 0u);
        EXPECT_EQ(d1[i], (65536u * LegacyCardModel::Sample(kSeed, 0, 55 - i)) & 0xFFFFFF);
        EXPECT_GT(d1[i], 0xFFFFu) << "the third byte carries data";
    }
}

TEST(Cadio1, DataReadCountIsRaisedToOneAndLoweredToTheSampleLength)
{
    struct Row {
        adc_long start;  // 0: SysInit only
        adc_long count;
        adc_long points;
        std::uint16_t firstAddress;
    };
    // The first point lies at the sample length plus 5: 1005 for 1000 points, and 6 for the length
    // of 1 that SysInit leaves. Counts of 0 and -3 are raised to 1, and 5000 is lowered to the
    // 1000 acquired.
    const Row rows[] = {{0, 100, 1, 6},
                        {1000, 0, 1, 1005},
                        {1000, -3, 1, 1005},
                        {1000, 5000, 1000, 1005},
                        {1000, 7, 7, 1005}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.start << "," << row.count);
        LegacyRig rig;
        if (row.start != 0) rig.io.AcqStart(row.start, 1);
        rig.card.EndAcquisition();
        // Sized to the expected points, not to the count passed in, so DataRead has no room for
        // more than it should deliver.
        std::vector<adc_ulong> d1(static_cast<std::size_t>(row.points)), d2(d1.size());
        const std::size_t from = rig.Mark();
        EXPECT_EQ(rig.io.DataRead(d1.data(), d2.data(), row.count), row.points);
        const auto steps = SteppedAddresses(rig.ports, from);
        ASSERT_EQ(steps.size(), 10u + static_cast<std::size_t>(row.points));
        EXPECT_EQ(steps[10], row.firstAddress);
        EXPECT_EQ(d1[0], rig.card.Word(0, row.firstAddress));
        EXPECT_EQ(d2[0], rig.card.Word(1, row.firstAddress));
        // 1043 writes before the first point, then four writes and six reads each.
        const auto writes = WritesIn(rig.ports, from);
        EXPECT_EQ(writes.size(), 1043u + 4 * static_cast<std::size_t>(row.points));
        // The lead-in makes no reads. Each point's six reads are three bytes for each of the two
        // buffers, in keeping with the 24-bit words.
        EXPECT_EQ(rig.ports.Log().size() - from, 1043u + 10 * static_cast<std::size_t>(row.points));
    }
}

TEST(Cadio1, DataReadWithNoSampleLengthReturnsAfterTheLeadIn)
{
    LegacyRig rig;
    // Set by hand, since SysInit and AcqStart both leave at least 1. The count of 10 is lowered to
    // 0 and stays there, so raising to 1 must come before lowering to the length; the other order
    // would store a point in the caller's buffers.
    rig.io.AcqSamLen = 0;
    adc_ulong d1[1] = {0xAB}, d2[1] = {0xCD};
    const std::size_t from = rig.Mark();
    EXPECT_EQ(rig.io.DataRead(d1, d2, 10), 0);
    EXPECT_EQ(d1[0], 0xABu);
    EXPECT_EQ(d2[0], 0xCDu);
    EXPECT_EQ(WritesIn(rig.ports, from).size(), 1043u);
}

TEST(Cadio1, DataReadStopsTheAcquisitionAndLeavesClockSelectSet)
{
    LegacyRig rig;
    rig.card.SetStatusReadsUntilOver(0);
    rig.io.AcqStart(100, 1);
    adc_ulong d1[100], d2[100];
    rig.io.DataRead(d1, d2, 100);
    EXPECT_FALSE(rig.card.Running());
    EXPECT_EQ(rig.io.IsAcqOver(), 0);  // stopped before it was over
    // AcqStart ends with bit 1 cleared, so finding it set shows that DataRead selected the clock
    // again and left it that way.
    EXPECT_EQ(rig.io.AccClkReg & 2, 2);
    EXPECT_EQ(d1[0], 0u);  // cleared, nothing accumulated
}

TEST(Cadio1, StatusReadsMaskEachBit)
{
    LegacyRig rig;
    rig.card.SetTemperatureRaw(0x3FF);  // fills bits 5..7 of the status port
    // The conversion puts the low three bits of the reading into bits 5 to 7 of the status port.
    // They are all ones here, so the zero below shows that ReadSta masks them off.
    rig.io.ReadWD();
    EXPECT_EQ(rig.io.ReadSta(), 0);
    rig.card.SetOpt(true);
    EXPECT_EQ(rig.io.ReadSta(), 0x10);
    EXPECT_EQ(rig.io.ReadStaOPT(), 16);
    EXPECT_EQ(rig.io.ReadStaALLOVER(), 0);
    rig.card.SetStatusReadsUntilOver(0);
    rig.io.AcqStart(10, 1);
    rig.card.EndAcquisition();
    // 0x1F is all five status bits together: 1 + 2 + 4 + 8 + 16.
    EXPECT_EQ(rig.io.ReadSta(), 0x1F);
    EXPECT_EQ(rig.io.ReadStaTRIGOVER(), 1);
    EXPECT_EQ(rig.io.ReadStaACCOVER(), 2);
    EXPECT_EQ(rig.io.ReadStaSAMOVER(), 4);
    EXPECT_EQ(rig.io.ReadStaALLOVER(), 8);
    EXPECT_EQ(rig.io.IsAcqOver(), 8);
}

TEST(Cadio1, EachStatusQuestionIsOneReadOfTheStatusPort)
{
    struct Row {
        const char* name;
        std::function<int(CADIO1&)> call;
        int whenAllSet;
    };
    const Row rows[] = {
        {"ReadSta", [](CADIO1& c) { return int{c.ReadSta()}; }, 0x1F},
        {"TRIGOVER", [](CADIO1& c) { return c.ReadStaTRIGOVER(); }, 1},
        {"ACCOVER", [](CADIO1& c) { return c.ReadStaACCOVER(); }, 2},
        {"SAMOVER", [](CADIO1& c) { return c.ReadStaSAMOVER(); }, 4},
        {"ALLOVER", [](CADIO1& c) { return c.ReadStaALLOVER(); }, 8},
        {"OPT", [](CADIO1& c) { return c.ReadStaOPT(); }, 16},
        {"IsAcqOver", [](CADIO1& c) { return c.IsAcqOver(); }, 8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LegacyRig rig;
        rig.card.SetStatusReadsUntilOver(0);
        rig.card.SetTemperatureRaw(0x3FF);
        rig.io.ReadWD();  // bits 5..7 of the status port set
        rig.card.SetOpt(true);
        rig.io.AcqStart(10, 1);
        rig.card.EndAcquisition();
        const std::size_t from = rig.Mark();
        EXPECT_EQ(row.call(rig.io), row.whenAllSet);
        // Exactly one read matters because the model can end an acquisition after a set number of
        // status reads; a question that read twice would shorten the polling other tests count.
        ASSERT_EQ(rig.ports.Log().size() - from, 1u);
        EXPECT_FALSE(rig.ports.Log()[from].write);
        EXPECT_EQ(rig.ports.Log()[from].port, B(8));
    }
}

TEST(Cadio1, ReadWdConvertsTheTenBitReading)
{
    struct Row {
        std::uint16_t raw;
        bool bit7;
        float celsius;
    };
    // Both rows for 258 expect the same temperature, so bit 7 of the high byte must not enter the
    // reading. The value is raw * 0.009765625 * 13.4677 - 16.757975: 258 gives about 33.9323 -
    // 16.7580 = 17.1743.
    const Row rows[] = {{258, false, 17.174316f},
                        {258, true, 17.174316f},
                        {0, false, -16.757975f},
                        {1023, true, 117.787506f},
                        {1, false, -16.626455f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.raw);
        LegacyRig rig;
        rig.card.SetTemperatureRaw(row.raw);
        rig.card.SetConverterBit7(row.bit7);
        // OPT shares the status port with the low bits of the reading and must not leak into the
        // temperature.
        rig.card.SetOpt(true);
        const std::size_t from = rig.Mark();
        EXPECT_FLOAT_EQ(rig.io.ReadWD(), row.celsius);
        // B+9 is taken high, low twice, and then written high 201 times before the result is read.
        // That makes 204 writes, followed by the high byte from B+9 and the low bits from B+8, 206
        // accesses in all.
        std::vector<PortWrite> expected = {{B(9), 1}, {B(9), 0}, {B(9), 0}};
        Append(expected, Repeat(B(9), 1, 201));
        EXPECT_EQ(WritesIn(rig.ports, from), expected);
        const auto& log = rig.ports.Log();
        ASSERT_EQ(log.size() - from, 206u);
        EXPECT_EQ(log[from + 204].port, B(9));
        EXPECT_EQ(log[from + 205].port, B(8));
        EXPECT_EQ(rig.card.Conversions(), 1u);
    }
}

TEST(Cadio1, ReadWdResultIsExactlyTheFormula)
{
    LegacyRig rig;
    rig.card.SetTemperatureRaw(258);
    // Exact equality holds only if the library computes in double and rounds to float once at the
    // end; float arithmetic on the way could differ in the last bit.
    EXPECT_EQ(rig.io.ReadWD(), static_cast<float>(258.0 * 0.009765625 * 13.4677 - 16.757975));
    rig.card.SetTemperatureRaw(LegacyCardModel::RawForCelsius(25.0));
    // One step of the reading is about 0.1315 degrees, so the nearest raw value can be off by
    // 0.066, just inside the tolerance.
    EXPECT_NEAR(rig.io.ReadWD(), 25.0, 0.07);
}

TEST(Cadio1, ReadPtReturnsTheWholeHighByte)
{
    LegacyRig rig;
    rig.card.SetTemperatureRaw(0x3FF);
    rig.card.SetConverterBit7(true);
    // A conversion has to run first so that the high byte holds the new reading: seven ones from
    // 0x3FF plus converter bit 7.
    rig.io.ReadWD();
    EXPECT_EQ(rig.io.ReadPt(), 0xFF);
}

TEST(Cadio1, WriteJD10FeedsTheLatchAndSwitchesTheRelays)
{
    struct Row {
        const char* name;
        std::vector<char> states;
        int count;
        unsigned char ctl;
        std::vector<PortWrite> writes;
        unsigned char result;
        std::uint16_t relays;  // expected latch afterwards, relay k in bit k-1
    };
    // Relays 1 to 8 go out on B+1 as four pairs, lowest first, and relays 9 and 10 are bits 0 and
    // 1 of B+0. Bit 2 of B+0 is then raised and dropped to latch them. In the mixed row relays 2,
    // 3, 5 and 9 are on: pairs 2, 1, 1, 0 and high bits 1, joined with control bit 0x10 to 0x11.
    // Any nonzero state counts as on, as the 5 shows.
    const std::vector<Row> rows = {
        {"all ten on",
         std::vector<char>(10, 1),
         10,
         0xFF,
         {{B(0), 0x1B}, {B(1), 3}, {B(1), 3}, {B(1), 3}, {B(1), 3}, {B(0), 0x1F}, {B(0), 0x1B}},
         0x1B,
         0x3FF},
        {"first only",
         {1, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         1,
         0,
         {{B(0), 0}, {B(1), 1}, {B(1), 0}, {B(1), 0}, {B(1), 0}, {B(0), 4}, {B(0), 0}},
         0,
         0x001},
        {"entries at or beyond count are off",
         std::vector<char>(10, 1),
         9,
         0x08,
         {{B(0), 0x09}, {B(1), 3}, {B(1), 3}, {B(1), 3}, {B(1), 3}, {B(0), 0x0D}, {B(0), 0x09}},
         0x09,
         0x1FF},
        {"mixed, count past ten",
         {0, 1, 1, 0, 1, 0, 0, 0, 1, 0},
         12,
         0x10,
         {{B(0), 0x11}, {B(1), 2}, {B(1), 1}, {B(1), 1}, {B(1), 0}, {B(0), 0x15}, {B(0), 0x11}},
         0x11,
         0x116},
        {"relay ten only",
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 5},
         10,
         0xE7,
         {{B(0), 2}, {B(1), 0}, {B(1), 0}, {B(1), 0}, {B(1), 0}, {B(0), 6}, {B(0), 2}},
         2,
         0x200},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LegacyRig rig;
        // Exactly as long as given, so that a read past it is caught.
        auto states = std::make_unique<char[]>(row.states.size());
        std::copy(row.states.begin(), row.states.end(), states.get());
        const std::size_t from = rig.Mark();
        EXPECT_EQ(rig.io.WriteJD10(states.get(), row.count, row.ctl), row.result);
        EXPECT_EQ(WritesIn(rig.ports, from), row.writes);
        EXPECT_EQ(rig.card.Relays(), row.relays);
        for (int k = 1; k <= 10; ++k) EXPECT_EQ(rig.card.RelayOn(k), ((row.relays >> (k - 1)) & 1) != 0) << k;
        // Bits 3 and 4 of ctl reach the card and the rest are dropped: 0xE7 gives 0.
        EXPECT_EQ(rig.card.ControlBits(), row.ctl & 0x18);
    }
}

TEST(Cadio1, WriteJD10WithNoRelaysWritesNothing)
{
    for (int count : {0, -1}) {
        LegacyRig rig;
        const std::size_t from = rig.Mark();
        // With a count of zero or less the null pointer is not read, and ctl comes back whole.
        // 0xA5 shows this, since masking it with 0x18 would give 0.
        EXPECT_EQ(rig.io.WriteJD10(nullptr, count, 0xA5), 0xA5);
        EXPECT_EQ(rig.ports.Log().size(), from);
    }
}

TEST(Cadio1, SysInitWithAnotherBaseMovesEveryPort)
{
    SimPortSpace ports;
    LegacyCardModel card;
    // The card spans the end of the port range: offsets 0 to 7 are ports 0xFFF8 to 0xFFFF, and
    // offset 8 is port 0. Port sums in CADIO1 must therefore wrap at 16 bits.
    ports.Attach(card, 0xFFF8, LegacyCardModel::kPorts);
    CADIO1 io(ports);
    io.SysInit(0xFFF8);  // B+0x11 is port 0x0009
    EXPECT_EQ(card.LastRun(0x11), 1001u);
    EXPECT_EQ(card.LastWritten(0x11), 9);
}

TEST(Cadio1, SysInitAgainMovesTheCardToTheNewBase)
{
    SimPortSpace ports;
    LegacyCardModel first, second;
    ports.Attach(first, 0x280, LegacyCardModel::kPorts);
    ports.Attach(second, 0x300, LegacyCardModel::kPorts);
    CADIO1 io(ports);
    io.SysInit(0x280);
    io.AcqStart(500, 1);
    // Taken after AcqStart, so any later write to the first card's B+0x10, such as a stop sent
    // during the second SysInit, would change it.
    const std::uint32_t firstWrites = first.Writes(0x10);
    io.SysInit(0x300);
    EXPECT_EQ(io.AcqSamLen, 1);
    EXPECT_EQ(io.PortBase, 0x300);
    io.SetTrigMode(20);
    EXPECT_EQ(second.LastWritten(0x11), 15);
    EXPECT_EQ(second.LastRun(0x11), 1001u);
    EXPECT_EQ(first.Writes(0x10), firstWrites);
    // Still the code from the first SysInit; the 15 for mode 20 went to the second card alone.
    EXPECT_EQ(first.LastWritten(0x11), 9);
    EXPECT_TRUE(first.Running()) << "the old card is left as it was";
}

TEST(Cadio1, EveryMemberKeepsToTheMappedPorts)
{
    LegacyRig rig;
    rig.card.SetStatusReadsUntilOver(1);
    rig.io.SetTrigMode(5);
    rig.io.AcqStart(100, 2);
    rig.io.IsAcqOver();
    adc_ulong d1[100], d2[100];
    rig.io.DataRead(d1, d2, 100);
    rig.io.ReadWD();
    rig.io.ReadPt();
    rig.io.SetOPENOPT();
    char states[10] = {1, 0, 1, 0, 1, 0, 1, 0, 1, 0};
    rig.io.WriteJD10(states, 10, 0x18);
    rig.io.WFirstJD(0);
    ASSERT_FALSE(rig.ports.Log().empty());
    for (const auto& a : rig.ports.Log()) {
        // The cast makes a port below the base wrap to a large offset, so 0x27F becomes 0xFFFF and
        // fails the range check as well.
        const unsigned offset = static_cast<std::uint16_t>(a.port - kBase);
        ASSERT_TRUE(offset <= 0x0C || (offset >= 0x10 && offset <= 0x14)) << "offset " << offset;
        if (!a.write) {
            // Reads are held to a narrower set than writes: the six data bytes at 0 to 5, the
            // status port at 8 and the converter at 9.
            ASSERT_TRUE(offset <= 0x05 || offset == 0x08 || offset == 0x09) << "read of " << offset;
        }
    }
}

TEST(Cadio1, LinuxOnlyRefusedAccessEndsTheSequenceThere)
{
    if (kTestsOnWindows) GTEST_SKIP() << "AdcPortRefused never leaves the library on Windows";
    LegacyRig rig;
    // The limit is absolute, so the accesses already made are added. 500 more succeed and the next
    // is refused, well inside the 1001 writes of ClrPCMR.
    rig.ports.RefuseAccess(rig.ports.AccessCount() + 500);
    EXPECT_THROW(rig.io.ClrPCMR(), AdcPortRefused);
    // The exception has to leave ClrPCMR at once: a loop that caught it and went on would make the
    // run longer than 500. The refused access is itself logged, as the last entry.
    EXPECT_EQ(rig.card.LastRun(0x10), 500u);
    EXPECT_EQ(rig.ports.Log().back().refused, true);
}

}  // namespace
}  // namespace adccardtest
