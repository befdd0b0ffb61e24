// CADIO2 on the simulated ISA register card: the register accesses of every
// member, and the card's behaviour as an application sees it.

#include <gtest/gtest.h>

#include <functional>
#include <type_traits>

#include "CADIO2.h"
#include "IsaCardModel.h"
#include "PortTestSupport.h"

namespace adccardtest {
namespace {

// Drives a CADIO2 against a simulated card through a simulated port space and compares the logged
// port accesses, the card's registers and the returned data with expected values. IsaRig wires the
// three together at one base, and R turns a register number into the port address the log shows.
// The early tests look at single writes and address arithmetic. The later ones run acquisitions:
// length and count are set, sampling is started, the state is polled until it reads 0, and the
// points are read. A rig is built inside the test that uses it, so no card state passes between
// tests.
constexpr std::uint16_t kBase = 0x300;

struct IsaRig {
    IsaRig()
    {
        ports.Attach(card, kBase, IsaCardModel::kRegisters);
        // Logging goes on before the base is set, so a port access made by AD_Set_Port would show
        // up in the exact log comparisons below.
        ports.SetLogging(true);
        io.AD_Set_Port(kBase);
    }
    // Declaration order matters: io is constructed from ports, so ports has to stand before it,
    // and it is also destroyed after it.
    SimPortSpace ports;
    // The 7 comes back as the first argument of IsaCardModel::Sample wherever a test computes the
    // points it expects.
    IsaCardModel card{7};
    CADIO2 io{ports};
};

// The sum is narrowed to 16 bits, the width of a port address: R(27) is 0x31B.
std::uint16_t R(unsigned r) { return static_cast<std::uint16_t>(kBase + r); }

TEST(Cadio2, ConstructionCopyAndPortBaseTouchNoPort)
{
    SimPortSpace ports;
    ports.SetLogging(true);
    CADIO2 io(ports);
    EXPECT_EQ(io.PortBase, 0x240);
    io.AD_Set_Port(0);
    EXPECT_EQ(io.PortBase, 0);
    // -1 brings back the 0x240 a new object starts with, whereas 0 above is kept as a base of its
    // own.
    io.AD_Set_Port(-1);
    EXPECT_EQ(io.PortBase, 0x240);
    // PortBase keeps the number whole; bits above 16 fall away only when a port address is formed.
    io.AD_Set_Port(0x12345);
    EXPECT_EQ(io.PortBase, 0x12345);
    CADIO2 copy(io);
    EXPECT_EQ(copy.PortBase, 0x12345);
    CADIO2 other(ports);
    other = io;
    EXPECT_EQ(other.PortBase, 0x12345);
    EXPECT_TRUE(ports.Log().empty());
    static_assert(std::has_virtual_destructor_v<CADIO2>);
}

TEST(Cadio2, EachMemberWritesItsRegistersInOrderWithBitsBeyondDropped)
{
    struct Row {
        const char* name;
        std::function<void(CADIO2&)> call;
        std::vector<PortWrite> writes;
    };
    // Wide values go out low byte first. The length registers get the length plus one, cut to 16
    // bits: 127 gives 0x0080, 16300 gives 16301 = 0x3FAD, and 0xFFFF wraps to 0. The accumulation
    // count gets no such increment, so 0x12345 is just cut to 0x2345. The divider keeps 24 bits,
    // which drops the 0xAB of 0xAB123456. Card_Reset writes its 2 twice before the 0, and that
    // repeat is part of the expected sequence.
    const std::vector<Row> rows = {
        {"Card_Reset", [](CADIO2& c) { c.AD_Card_Reset(); }, {{R(0), 2}, {R(0), 2}, {R(0), 0}}},
        {"Mem_Reset", [](CADIO2& c) { c.AD_Mem_Reset(); }, {{R(2), 0x80}, {R(2), 0}}},
        {"Sam_Start", [](CADIO2& c) { c.AD_Sam_Start(); }, {{R(0), 1}}},
        {"Sam_Stop", [](CADIO2& c) { c.AD_Sam_Stop(); }, {{R(0), 0}}},
        {"TRIG_SEL", [](CADIO2& c) { c.AD_TRIG_SEL(0xC3); }, {{R(1), 0xC3}}},
        {"Acc_Read_Start", [](CADIO2& c) { c.AD_Acc_Read_Start(); }, {{R(2), 1}}},
        {"Acc_Read_Stop", [](CADIO2& c) { c.AD_Acc_Read_Stop(); }, {{R(2), 0}}},
        {"Sam_Length 127", [](CADIO2& c) { c.AD_Set_Sam_Length(127); }, {{R(3), 0x80}, {R(4), 0x00}}},
        {"Sam_Length 0xFFFF", [](CADIO2& c) { c.AD_Set_Sam_Length(0xFFFF); }, {{R(3), 0}, {R(4), 0}}},
        {"Sam_Length 16300", [](CADIO2& c) { c.AD_Set_Sam_Length(16300); }, {{R(3), 0xAD}, {R(4), 0x3F}}},
        {"Sam_Length wraps", [](CADIO2& c) { c.AD_Set_Sam_Length(0xFFFFFFFFu); }, {{R(3), 0}, {R(4), 0}}},
        {"Acc_Count 0x12345", [](CADIO2& c) { c.AD_Set_Acc_Count(0x12345); }, {{R(5), 0x45}, {R(6), 0x23}}},
        {"Syn_Divider 1", [](CADIO2& c) { c.AD_Set_Syn_Divider(1); }, {{R(7), 1}, {R(8), 0}, {R(9), 0}}},
        {"Syn_Divider wide",
         [](CADIO2& c) { c.AD_Set_Syn_Divider(0xAB123456); },
         {{R(7), 0x56}, {R(8), 0x34}, {R(9), 0x12}}},
        {"Acc_Addr", [](CADIO2& c) { c.AD_Set_Acc_Addr(0x1ABCD); }, {{R(12), 0xCD}, {R(13), 0xAB}}},
        {"Ref_Tem_Opt", [](CADIO2& c) { c.AD_Ref_Tem_Opt(3); }, {{R(10), 3}}},
        {"RefreshTime", [](CADIO2& c) { c.AD_RefAdc_RefreshTime(200); }, {{R(14), 200}}},
        {"RefAdc_Load", [](CADIO2& c) { c.AD_RefAdc_Load(); }, {{R(15), 1}}},
        {"SET_LED", [](CADIO2& c) { c.AD_SET_LED(0x81); }, {{R(26), 0x81}}},
        {"SET_GPIO", [](CADIO2& c) { c.AD_SET_GPIO(5); }, {{R(27), 5}}},
        {"Reg_Write", [](CADIO2& c) { c.AD_Reg_Write(9, 0x42); }, {{R(9), 0x42}}},
        {"Reg_Write past the card", [](CADIO2& c) { c.AD_Reg_Write(200, 1); }, {{R(200), 1}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        IsaRig rig;
        row.call(rig.io);
        EXPECT_EQ(WritesIn(rig.ports), row.writes);
        // WritesIn yields writes only, so a stray read would pass the comparison above; this loop
        // over the raw log catches it.
        for (const auto& a : rig.ports.Log()) EXPECT_TRUE(a.write) << "unexpected read of " << a.port;
    }
}

TEST(Cadio2, GpioAtPortBase0x300GoesToPort0x31B)
{
    IsaRig rig;
    rig.io.AD_SET_GPIO(5);
    EXPECT_EQ(WritesIn(rig.ports), (std::vector<PortWrite>{{0x31B, 5}}));
}

TEST(Cadio2, RegistersAreSixteenBitPortAddressesFromTheBase)
{
    SimPortSpace ports;
    IsaCardModel card;
    // The block straddles the end of the port space: register 15 is port 0xFFFF, and register 26
    // is 0xFFF0 + 26 = 0x1000A, cut to 0x000A.
    ports.Attach(card, 0xFFF0, IsaCardModel::kRegisters);
    ports.SetLogging(true);
    CADIO2 io(ports);
    io.AD_Set_Port(0xFFF0);
    io.AD_SET_LED(9);  // register 26 is port 0x000A
    EXPECT_EQ(WritesIn(ports), (std::vector<PortWrite>{{0x000A, 9}}));
    EXPECT_EQ(card.Leds(), 9);
    io.AD_Set_Port(0x1FFF0);  // bits above 16 are not part of the port address
    io.AD_SET_LED(3);
    EXPECT_EQ(card.Leds(), 3);
}

TEST(Cadio2, AccDataReadWithNoPointsTouchesNothing)
{
    for (adc_long count : {0, -5}) {
        SCOPED_TRACE(count);
        IsaRig rig;
        adc_ulong d1[1] = {0xDEAD}, d2[1] = {0xBEEF};
        rig.io.Acc_DataRead(d1, d2, count);
        EXPECT_TRUE(rig.ports.Log().empty());
        EXPECT_EQ(d1[0], 0xDEADu);
        EXPECT_EQ(d2[0], 0xBEEFu);
    }
}

TEST(Cadio2, AccDataReadMakesTenAccessesPerPointInRegisterOrder)
{
    IsaRig rig;
    adc_ulong d1[2], d2[2];
    rig.io.Acc_DataRead(d1, d2, 2);
    // Each point costs two address writes, registers 12 and 13, and eight data reads, registers 16
    // to 23, so two points make 20 entries.
    std::vector<std::uint16_t> expected;
    for (int i = 0; i < 2; ++i)
        for (unsigned r : {12, 13, 16, 17, 18, 19, 20, 21, 22, 23}) expected.push_back(R(r));
    EXPECT_EQ(PortsTouched(rig.ports), expected);
    EXPECT_EQ(WritesIn(rig.ports), (std::vector<PortWrite>{{R(12), 0}, {R(13), 0}, {R(12), 1}, {R(13), 0}}));
}

TEST(Cadio2, AccDataReadPastPoint65535WrapsToTheFirstPoints)
{
    IsaRig rig;
    // The read below makes 655380 accesses, and the log of them is not needed: AccessCount goes on
    // counting with logging off.
    rig.ports.SetLogging(false);
    rig.card.SetStateReadsUntilOver(1);
    rig.io.AD_Set_Sam_Length(300);
    rig.io.AD_Set_Acc_Count(3);
    rig.io.AD_Sam_Start();
    ASSERT_EQ(rig.io.AD_Read_Acc_State(), 0);
    // Two points more than a 16-bit address can tell apart, so indexes 65536 and 65537 are
    // addressed as 0 and 1.
    constexpr adc_long kCount = 65538;
    std::vector<adc_ulong> d1(kCount), d2(kCount);
    const std::uint64_t before = rig.ports.AccessCount();
    rig.io.Acc_DataRead(d1.data(), d2.data(), kCount);
    EXPECT_EQ(rig.ports.AccessCount() - before, 10u * kCount);
    EXPECT_EQ(rig.card.Register(12), 1);  // index 65537 addressed as 1
    EXPECT_EQ(rig.card.Register(13), 0);
    EXPECT_EQ(d1[65536], d1[0]);
    EXPECT_EQ(d2[65537], d2[1]);
    EXPECT_EQ(d1[1], 3 * IsaCardModel::Sample(7, 0, 1));
    EXPECT_EQ(d1[65535], 0u);  // beyond the sample length before the wrap
}

TEST(Cadio2, AcquisitionRunsUntilTheCardSaysOverAndDeliversAccumulatedPoints)
{
    IsaRig rig;
    rig.card.SetStateReadsUntilOver(4);
    rig.io.AD_Set_Sam_Length(300);
    rig.io.AD_Set_Acc_Count(5);
    rig.io.AD_Sam_Start();
    // Starts at 1 because the read that ends the loop is not counted inside it: three running
    // answers and one 0 make 4.
    int polls = 1;
    while (rig.io.AD_Read_Acc_State() != 0) ++polls;
    EXPECT_EQ(polls, 4);
    // One element longer than the sample length and filled with 1, so the 0 expected at index 300
    // must have been written by the read.
    std::vector<adc_ulong> d1(301, 1), d2(301, 1);
    rig.io.Acc_DataRead(d1.data(), d2.data(), 301);
    for (std::uint32_t i = 0; i < 300; ++i) {
        ASSERT_EQ(d1[i], 5 * IsaCardModel::Sample(7, 0, i)) << i;
        ASSERT_EQ(d2[i], 5 * IsaCardModel::Sample(7, 1, i)) << i;
    }
    EXPECT_EQ(d1[300], 0u);  // beyond the sample length
    EXPECT_NE(d1[0], d1[100]);
    EXPECT_NE(d1[10], d2[10]);
}

TEST(Cadio2, WorldSideEndsAnAcquisitionAndStoppingEarlyKeepsTheOldMemory)
{
    IsaRig rig;
    // With 0 the model does not finish by itself, so the 50 polls below keep reading as running
    // until the test stops the card or ends the acquisition.
    rig.card.SetStateReadsUntilOver(0);
    rig.io.AD_Set_Sam_Length(10);
    rig.io.AD_Set_Acc_Count(1);
    rig.io.AD_Sam_Start();
    for (int i = 0; i < 50; ++i) ASSERT_NE(rig.io.AD_Read_Acc_State(), 0);
    rig.io.AD_Sam_Stop();
    EXPECT_EQ(rig.io.AD_Read_Acc_State(), 0);
    adc_ulong d1[1], d2[1];
    rig.io.Acc_DataRead(d1, d2, 1);
    // Stopping early makes the state read 0 just as finishing does, but the memory still holds its
    // old zeros. State 0 alone therefore does not prove that new data has arrived.
    EXPECT_EQ(d1[0], 0u);

    rig.io.AD_Sam_Start();
    rig.card.EndAcquisition();
    EXPECT_EQ(rig.io.AD_Read_Acc_State(), 0);
    rig.io.Acc_DataRead(d1, d2, 1);
    EXPECT_EQ(d1[0], IsaCardModel::Sample(7, 0, 0));
    rig.io.AD_Mem_Reset();
    rig.io.Acc_DataRead(d1, d2, 1);
    EXPECT_EQ(d1[0], 0u);
}

TEST(Cadio2, TemperatureWordThroughRegisters24And25AfterLoad)
{
    IsaRig rig;
    rig.card.SetTemperatureWord(0x1234);
    // All bits are set beforehand, so the expected 0x1234 also shows that the upper half is
    // cleared.
    adc_ulong raw = 0xFFFFFFFF;
    rig.io.AD_RefAdc_Load();
    rig.io.AD_Ref_Tem_Read(&raw);
    EXPECT_EQ(raw, 0x1234u);
    const auto log = rig.ports.Log();
    // Entry 0 is the load's write to register 15; the two entries after it belong to the
    // temperature read.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1].port, R(24));
    EXPECT_EQ(log[2].port, R(25));
    rig.card.SetTemperatureWord(0xFFFF);
    rig.io.AD_Ref_Tem_Read(&raw);  // no load: the latched word stays
    EXPECT_EQ(raw, 0x1234u);
}

TEST(Cadio2, TemperatureBytesThroughRegister0LeaveRegister10At2)
{
    IsaRig rig;
    rig.card.SetTemperatureWord(0xBEEF);
    // The third byte is a guard: only two are filled, low byte first, so 0xBEEF arrives as EF, BE.
    unsigned char bytes[3] = {0, 0, 0x5C};
    rig.io.AD_Read_Ref_tem(bytes);
    EXPECT_EQ(bytes[0], 0xEF);
    EXPECT_EQ(bytes[1], 0xBE);
    EXPECT_EQ(bytes[2], 0x5C);
    EXPECT_EQ(rig.card.Register(10), 2);
    EXPECT_EQ(WritesIn(rig.ports), (std::vector<PortWrite>{{R(10), 0}, {R(10), 2}}));
}

TEST(Cadio2, LedsGpioAndRawRegistersReadBack)
{
    IsaRig rig;
    rig.io.AD_SET_LED(0x5A);
    EXPECT_EQ(rig.io.AD_READ_LED(), 0x5A);
    rig.card.SetGpioInputs(0xF0, 0xA0);
    rig.io.AD_SET_GPIO(0x0F);
    EXPECT_EQ(rig.card.GpioOutputs(), 0x0F);
    // 0xAF joins the high nibble of the inputs, 0xA0, with the low nibble just written, 0x0F.
    EXPECT_EQ(rig.io.AD_READ_GPIO(), 0xAF);
    rig.io.AD_Reg_Write(14, 0x33);
    unsigned char v = 0;
    rig.io.AD_Reg_Read(14, &v);
    EXPECT_EQ(v, 0x33);
    EXPECT_EQ(rig.io.Ad_Read_Acc(14), 0x33);
    rig.io.AD_Sam_Start();
    EXPECT_NE(rig.io.Ad_Read_Acc(11), 0);
}

TEST(Cadio2, CopyDrivesTheSameCardAtTheSamePortBase)
{
    IsaRig rig;
    CADIO2 copy(rig.io);
    copy.AD_SET_LED(0x11);
    EXPECT_EQ(rig.card.Leds(), 0x11);
}

TEST(Cadio2, LinuxOnlyRefusedAccessEndsTheSequenceThere)
{
    if (kTestsOnWindows) GTEST_SKIP() << "AdcPortRefused never leaves the library on Windows";
    IsaRig rig;
    // The argument counts accesses from zero, so one above the present count picks the second
    // access to come, the write to register 8.
    rig.ports.RefuseAccess(rig.ports.AccessCount() + 1);
    EXPECT_THROW(rig.io.AD_Set_Syn_Divider(0x030201), AdcPortRefused);
    EXPECT_EQ(WritesIn(rig.ports), (std::vector<PortWrite>{{R(7), 1}, {R(8), 2}}));  // the second was refused
    // The exception leaves AD_Set_Syn_Divider before its third write, so register 9 never gets the
    // 3. The divider is left half set, with nothing rolled back.
    EXPECT_EQ(rig.card.Writes(9), 0u);
    EXPECT_TRUE(rig.ports.Log()[1].refused);
}

}  // namespace
}  // namespace adccardtest
