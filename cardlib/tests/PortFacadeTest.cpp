// The facade on the two port cards (codes 301 and 302): what each member sends,
// what it stores, and how the running flag behaves.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "PeripheralCalls.h"
#include "PortCardRig.h"
#include "PortTestSupport.h"

namespace adccardtest {
namespace {

// Runs the facade over simulated port cards and checks it from three sides: the result codes, the
// logged port accesses, and the registers and memory of the card models. The usual path is
// ADConfig or ADStart, then IsAcqOver until the model reports the end, then DataRead. ClearLog
// before a step limits the log to that step. Tests with row tables mostly build a new rig per row,
// so that no field, running flag or log entry carries over. Expected ISA writes name ports through
// IsaReg, which adds the base: register 14 is port 0x24E.
std::uint16_t IsaReg(unsigned r) { return static_cast<std::uint16_t>(kIsaBase + r); }

// GoogleTest builds a new fixture for each test, so each starts with unused cards and a facade
// without a backend. `adc` refers into `rig` and therefore has to be declared after it.
class PortFacade : public ::testing::Test {
protected:
    PortCardRig rig;
    CADC& adc = rig.adc;
};

TEST_F(PortFacade, ConverterResolutionFollowsTheSelectedCard)
{
    // The answer is 12 before any card is chosen. Going to the 8-bit legacy card and back shows
    // that the value follows the selection in both directions.
    EXPECT_EQ(12, adc.GetADCBit());
    ASSERT_EQ(0, adc.ADConfig(0, kLegacyBase, kLegacy));
    EXPECT_EQ(8, adc.GetADCBit());
    ASSERT_EQ(0, adc.ADConfig(0, kIsaBase, kIsa));
    EXPECT_EQ(12, adc.GetADCBit());
}

TEST_F(PortFacade, CreatingAPortBackendTouchesNoPortAndOpensNoDevice)
{
    // Refusing from access 0 on means that the first access ends the configuration; a count of 1
    // shows that nothing is tried after it.
    rig.ports.RefuseFrom(0);
    EXPECT_EQ(103, adc.ADConfig(0, kIsaBase, kIsa));
    EXPECT_EQ(1u, rig.ports.AccessCount());  // the first register write, refused
    EXPECT_EQ(0u, rig.wdm.Driver().Opens());
}

TEST_F(PortFacade, IsaConfigSetsTriggerRefreshAndTemperatureButNoTrigmode)
{
    ASSERT_EQ(0, adc.ADConfig(5, kIsaBase, kIsa));
    EXPECT_EQ(WritesIn(rig.ports),
              (std::vector<PortWrite>{{IsaReg(1), 5}, {IsaReg(14), 200}, {IsaReg(10), 1}}));
    // The trigger 5 went to register 1 only. On the ISA card the field is recorded by ADStart, not
    // by ADConfig.
    EXPECT_EQ(0, adc.GetAdTrigmode());
    EXPECT_EQ(0, adc.GetAdAcqlen());
}

TEST_F(PortFacade, IsaConfigWithNegativePortUsesTheDefaultBase)
{
    ASSERT_EQ(0, adc.ADConfig(3, -1, kIsa));
    // The rig's ISA card sits at 0x240, so finding the 3 in its register proves that -1 was turned
    // into that base.
    EXPECT_EQ(rig.isa.Register(1), 3);
}

TEST_F(PortFacade, LegacyConfigInitialisesTheCardAndStoresTrigmode)
{
    ASSERT_EQ(0, adc.ADConfig(20, kLegacyBase, kLegacy));
    EXPECT_EQ(20, adc.GetAdTrigmode());
    // The field keeps the caller's 20 while the card is sent 15. The two differ by design of the
    // interface, so neither can be checked through the other.
    EXPECT_EQ(rig.legacy.LastWritten(0x11), 15);
    // One mode setting takes 1001 writes to this port, so two of them make 2002.
    EXPECT_EQ(rig.legacy.Writes(0x11), 2002u);  // SysInit's mode 2, then the caller's
    EXPECT_EQ(rig.legacy.LastWritten(0x09), 1);
    EXPECT_EQ(0, adc.GetAdAcqlen());
}

TEST_F(PortFacade, IsaStartClampsAndSendsTheCountUnchanged)
{
    struct Row {
        adc_long acqlen, acqnum;
        std::uint32_t lengthRegs, countRegs;
        adc_long storedLen, storedNum;
    };
    // Length is held to 128..16300 and count to 1..65535. The length registers get one more than
    // the stored length, the count registers exactly the stored count: 20000 is stored as 16300
    // and sent as 16301, while 100 becomes 128 and 129.
    const Row rows[] = {
        {20000, 70000, 16301, 65535, 16300, 65535},
        {100, 0, 129, 1, 128, 1},
        {1000, 1, 1001, 1, 1000, 1},
        {-7, -7, 129, 1, 128, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.acqlen << "," << row.acqnum);
        PortCardRig r;
        ASSERT_EQ(0, r.adc.ADStart(4, row.acqlen, row.acqnum, kIsaBase, kIsa));
        EXPECT_EQ(row.lengthRegs, r.isa.SampleLengthRegisters());
        EXPECT_EQ(row.countRegs, r.isa.AccCountRegisters());
        EXPECT_EQ(row.storedLen, r.adc.GetAdAcqlen());
        EXPECT_EQ(row.storedNum, r.adc.GetAdAcqnum());
        EXPECT_EQ(4, r.adc.GetAdTrigmode());
        EXPECT_EQ(1u, r.isa.SynDivider());
        EXPECT_EQ(200, r.isa.Register(14));
        EXPECT_EQ(1, r.isa.Register(10));
        EXPECT_TRUE(r.isa.Running());
        // Everything in its order, the start last; nothing is read.
        const auto b = [](std::uint32_t v, int byte) { return static_cast<std::uint8_t>(v >> (8 * byte)); };
        // Values of 16 bits are sent low byte first: 16301 is 0x3FAD, so register 3 gets 0xAD and
        // register 4 gets 0x3F. Register 0 starts the card and must come last, when all settings
        // are in place.
        EXPECT_EQ(WritesIn(r.ports), (std::vector<PortWrite>{{IsaReg(1), 4},
                                                             {IsaReg(3), b(row.lengthRegs, 0)},
                                                             {IsaReg(4), b(row.lengthRegs, 1)},
                                                             {IsaReg(5), b(row.countRegs, 0)},
                                                             {IsaReg(6), b(row.countRegs, 1)},
                                                             {IsaReg(7), 1},
                                                             {IsaReg(8), 0},
                                                             {IsaReg(9), 0},
                                                             {IsaReg(14), 200},
                                                             {IsaReg(10), 1},
                                                             {IsaReg(0), 1}}));
        EXPECT_EQ(WritesIn(r.ports).size(), r.ports.Log().size());
        // The read asks for the stored length: points 0 .. storedLen - 1, no more.
        r.isa.EndAcquisition();
        r.ports.ClearLog();
        std::vector<adc_ulong> d1(static_cast<std::size_t>(row.storedLen)), d2(d1.size());
        ASSERT_EQ(0, r.adc.DataRead(d1.data(), d2.data()));
        // For a stored length of 128 that makes 1 + 1280 = 1281 accesses. Reading by the register
        // value, 129, would give ten more and write past the arrays.
        EXPECT_EQ(1 + 10u * d1.size(), r.ports.Log().size()) << "the state, then ten accesses a point";
        const auto addresses = WritesTo(r.ports, IsaReg(12));
        ASSERT_FALSE(addresses.empty());
        // Register 12 takes the low address byte. For 16300 points the last address is 16299, or
        // 0x3FAB, so the last write is 0xAB.
        EXPECT_EQ(static_cast<std::uint8_t>(row.storedLen - 1), addresses.back().value);
        EXPECT_EQ(r.isa.PointWord(0, static_cast<std::uint32_t>(row.storedLen - 1)), d1.back());
    }
}

TEST_F(PortFacade, IsaAcquisitionIsPolledReadAndStopped)
{
    // The model reports the end on the third state read, which gives the answers 0, 0, 1 below.
    rig.isa.SetStateReadsUntilOver(3);
    ASSERT_EQ(0, adc.ADStart(0, 500, 6, kIsaBase, kIsa));
    EXPECT_EQ(0, adc.IsAcqOver());
    EXPECT_EQ(0, adc.IsAcqOver());
    EXPECT_EQ(1, adc.IsAcqOver());
    std::vector<adc_ulong> d1(500), d2(500);
    ASSERT_EQ(0, adc.DataRead(d1.data(), d2.data()));
    for (std::uint32_t i = 0; i < 500; ++i) {
        // The card adds up its repetitions and the facade does not divide: with a count of 6, each
        // point is six times the sample.
        ASSERT_EQ(6 * IsaCardModel::Sample(kRigSeed, 0, i), d1[i]) << i;
        ASSERT_EQ(6 * IsaCardModel::Sample(kRigSeed, 1, i), d2[i]) << i;
    }
    EXPECT_EQ(0, adc.GetRealAcqNum());
    EXPECT_EQ(0, adc.ADStop());
    EXPECT_FALSE(rig.isa.Running());
    // ADStop clears the running flag, and DataRead without it answers 101. The data therefore has
    // to be read before stopping.
    EXPECT_EQ(101, adc.DataRead(d1.data(), d2.data()));
    rig.ports.ClearLog();
    EXPECT_EQ(0, adc.ADStop());  // not running: nothing sent
    EXPECT_TRUE(rig.ports.Log().empty());
}

// While the card runs its memory holds the previous acquisition: a read then
// fails without touching the memory or the arrays, and once the card has ended
// the same call gives the new acquisition.
TEST_F(PortFacade, IsaReadBeforeTheAcquisitionEndsFailsAndGivesNoEarlierData)
{
    rig.isa.SetStateReadsUntilOver(1);
    // This first, finished acquisition fills the card's memory with old points that a premature
    // read could deliver.
    ASSERT_EQ(0, adc.ADStart(0, 200, 1, kIsaBase, kIsa));
    ASSERT_TRUE(rig.PollUntilOver());
    // With 0 the model does not end by itself; it runs until EndAcquisition is called.
    rig.isa.SetStateReadsUntilOver(0);
    ASSERT_EQ(0, adc.ADStart(0, 1000, 4, kIsaBase, kIsa));
    rig.ports.ClearLog();
    // The arrays are preset to 7, so even a partly executed read would show.
    std::vector<adc_ulong> d1(1000, 7), d2(1000, 7);
    EXPECT_EQ(104, adc.DataRead(d1.data(), d2.data()));
    EXPECT_EQ(std::vector<adc_ulong>(1000, 7), d1);
    EXPECT_EQ(std::vector<adc_ulong>(1000, 7), d2);
    EXPECT_EQ(1u, rig.ports.Log().size()) << "only the state was asked";

    rig.isa.EndAcquisition();
    ASSERT_EQ(0, adc.DataRead(d1.data(), d2.data()));
    for (std::uint32_t i = 0; i < 1000; ++i) {
        ASSERT_EQ(4 * IsaCardModel::Sample(kRigSeed, 0, i), d1[i]) << i;
        ASSERT_EQ(4 * IsaCardModel::Sample(kRigSeed, 1, i), d2[i]) << i;
    }
}

TEST_F(PortFacade, IsaPollAsksTheCardWhateverTheRunningFlag)
{
    ASSERT_EQ(0, adc.ADConfig(0, kIsaBase, kIsa));
    rig.ports.ClearLog();
    // No acquisition was started, yet the poll reads register 11 once and takes the zero state as
    // over. The legacy card differs: there an idle poll reaches no port.
    EXPECT_EQ(1, adc.IsAcqOver());
    ASSERT_EQ(1u, rig.ports.Log().size());
    EXPECT_EQ(IsaReg(11), rig.ports.Log()[0].port);
}

TEST_F(PortFacade, IsaPollTakesEveryNonzeroStateAsRunning)
{
    // The states cover different bits. A test of bit 0 alone would take 0x02, 0x80 and 0xFE as
    // over.
    for (std::uint8_t state :
         {std::uint8_t{0x01}, std::uint8_t{0x02}, std::uint8_t{0x80}, std::uint8_t{0xFE}}) {
        SCOPED_TRACE(int{state});
        PortCardRig r;
        r.isa.SetStateReadsUntilOver(0);
        r.isa.SetRunningState(state);
        ASSERT_EQ(0, r.adc.ADStart(0, 200, 1, kIsaBase, kIsa));
        EXPECT_EQ(0, r.adc.IsAcqOver());
        r.isa.EndAcquisition();
        EXPECT_EQ(1, r.adc.IsAcqOver());
    }
}

TEST_F(PortFacade, IsaStopAllSwitchesTemperatureOffThenStops)
{
    ASSERT_EQ(0, adc.ADStart(0, 200, 1, kIsaBase, kIsa));
    rig.ports.ClearLog();
    EXPECT_EQ(0, adc.ADStopAll());
    // Register 10 switches the temperature part off and register 0 stops the acquisition. The
    // first call clears the running flag, which is why the second one leaves out the write to
    // register 0.
    EXPECT_EQ(WritesIn(rig.ports), (std::vector<PortWrite>{{IsaReg(10), 0}, {IsaReg(0), 0}}));
    rig.ports.ClearLog();
    EXPECT_EQ(0, adc.ADStopAll());  // idle: the temperature only
    EXPECT_EQ(WritesIn(rig.ports), (std::vector<PortWrite>{{IsaReg(10), 0}}));
}

TEST_F(PortFacade, LegacyStartStoresTheCallersValuesUnclamped)
{
    struct Row {
        adc_long acqlen, acqnum;
        std::uint32_t spanRegister, timesRegister;
    };
    // The card gets the length, held to 1..32000, plus 15, and the count less one, held to
    // 0..65535. So 1000 and 3 become 1015 and 2, and 0 and 0 become 16 and 0.
    const Row rows[] = {{0, 0, 16, 0}, {40000, 70000, 32015, 65535}, {1000, 3, 1015, 2}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.acqlen << "," << row.acqnum);
        PortCardRig r;
        ASSERT_EQ(0, r.adc.ADStart(8, row.acqlen, row.acqnum, kLegacyBase, kLegacy));
        // Only the register values are limited. The fields keep 40000 and 70000, so GetAdAcqlen
        // can exceed what the card delivers.
        EXPECT_EQ(row.acqlen, r.adc.GetAdAcqlen());
        EXPECT_EQ(row.acqnum, r.adc.GetAdAcqnum());
        EXPECT_EQ(8, r.adc.GetAdTrigmode());
        EXPECT_EQ(row.spanRegister, r.legacy.SampleSpanRegister());
        EXPECT_EQ(row.timesRegister, r.legacy.TimesRegister());
        EXPECT_EQ(13, r.legacy.LastWritten(0x11));
        EXPECT_TRUE(r.legacy.Running());
    }
}

TEST_F(PortFacade, LegacyAcquisitionDeliversPointsAndCountsThem)
{
    rig.legacy.SetStatusReadsUntilOver(2);
    ASSERT_EQ(0, adc.ADStart(0, 1000, 3, kLegacyBase, kLegacy));
    EXPECT_EQ(0, adc.IsAcqOver());
    EXPECT_EQ(1, adc.IsAcqOver());
    std::vector<adc_ulong> d1(1000), d2(1000);
    ASSERT_EQ(0, adc.DataRead(d1.data(), d2.data()));
    EXPECT_EQ(1000, adc.GetRealAcqNum());
    for (std::uint32_t i = 0; i < 1000; ++i) {
        // Points come from descending addresses: with 1000 points, d1[0] is the word at address
        // 1005 and d1[999] the one at address 6. The factor 3 is the acquisition count.
        ASSERT_EQ(3 * LegacyCardModel::Sample(kRigSeed, 0, 1005 - i), d1[i]) << i;
        ASSERT_EQ(3 * LegacyCardModel::Sample(kRigSeed, 1, 1005 - i), d2[i]) << i;
    }
}

TEST_F(PortFacade, LegacyReadDeliversAtMostWhatTheCardHolds)
{
    rig.legacy.SetStatusReadsUntilOver(1);
    ASSERT_EQ(0, adc.ADStart(0, 40000, 1, kLegacyBase, kLegacy));
    ASSERT_TRUE(rig.PollUntilOver());
    // The marker shows where the read ended: element 31999 is the last one written, 32000 still
    // holds 0xABCD. After a legacy read, GetRealAcqNum tells how many elements are valid.
    std::vector<adc_ulong> d1(40000, 0xABCD), d2(40000, 0xABCD);
    ASSERT_EQ(0, adc.DataRead(d1.data(), d2.data()));
    EXPECT_EQ(32000, adc.GetRealAcqNum());
    EXPECT_EQ(0xABCDu, d1[32000]);
    EXPECT_NE(0xABCDu, d1[31999]);

    // A length of 0 still makes the card take one point, and the read delivers it. The caller's
    // arrays need room for one element even then.
    ASSERT_EQ(0, adc.ADStart(0, 0, 0, kLegacyBase, kLegacy));
    ASSERT_TRUE(rig.PollUntilOver());
    adc_ulong one1[1], one2[1];
    ASSERT_EQ(0, adc.DataRead(one1, one2));
    EXPECT_EQ(1, adc.GetRealAcqNum());
}

TEST_F(PortFacade, LegacyStopDoesNothingAndReadingGoesOn)
{
    ASSERT_EQ(0, adc.ADStart(0, 300, 1, kLegacyBase, kLegacy));
    rig.ports.ClearLog();
    EXPECT_EQ(0, adc.ADStop());
    EXPECT_EQ(0, adc.ADStopAll());
    EXPECT_TRUE(rig.ports.Log().empty());
    std::vector<adc_ulong> d1(300), d2(300);
    // Neither the stops nor a read clears the running flag on this card, so the same acquisition
    // can be read repeatedly.
    EXPECT_EQ(0, adc.DataRead(d1.data(), d2.data()));
    EXPECT_EQ(0, adc.DataRead(d1.data(), d2.data()));
    // Still running for the facade: the poll asks the card.
    rig.ports.ClearLog();
    adc.IsAcqOver();
    EXPECT_FALSE(rig.ports.Log().empty());
}

TEST_F(PortFacade, LegacyPollBeforeAnyStartAnswersOverWithoutTouchingTheCard)
{
    ASSERT_EQ(0, adc.ADConfig(0, kLegacyBase, kLegacy));
    rig.ports.ClearLog();
    // On the legacy card the running flag is looked at first, and while it is clear the answer is
    // over. An answer of 1 thus does not promise data: the read below still gives 101.
    EXPECT_EQ(1, adc.IsAcqOver());
    EXPECT_TRUE(rig.ports.Log().empty());
    adc_ulong d1[1], d2[1];
    EXPECT_EQ(101, adc.DataRead(d1, d2));
}

TEST_F(PortFacade, LegacyTemperatureIsPt100Only)
{
    rig.legacy.SetTemperatureRaw(258);
    ASSERT_EQ(0, adc.ADConfig(0, kLegacyBase, kLegacy));
    // The kind is checked before the card is touched: kinds other than 201 give 102, leave `tem`
    // alone and cause no access.
    for (int kind : {202, 203, 0}) {
        SCOPED_TRACE(kind);
        rig.ports.ClearLog();
        float tem = 9.0f;
        EXPECT_EQ(102, adc.ReadTem(tem, kind));
        EXPECT_EQ(9.0f, tem);
        EXPECT_TRUE(rig.ports.Log().empty());
    }
    float tem = 0;
    ASSERT_EQ(0, adc.ReadTem(tem, 201));
    EXPECT_FLOAT_EQ(17.174316f, tem);
}

TEST_F(PortFacade, IsaTemperatureWithUnknownKindStillLoadsAndReads)
{
    rig.isa.SetTemperatureWord(0x1234);
    ASSERT_EQ(0, adc.ADConfig(0, kIsaBase, kIsa));
    rig.ports.ClearLog();
    float tem = 4.0f;
    // Here the kind is judged only after the hardware was used. The load through register 15 and
    // both byte reads take place, then 102 is returned and `tem` stays 4.
    EXPECT_EQ(102, adc.ReadTem(tem, 204));
    EXPECT_EQ(4.0f, tem);
    const auto& log = rig.ports.Log();
    ASSERT_EQ(3u, log.size());
    EXPECT_EQ((PortWrite{IsaReg(15), 1}), (PortWrite{log[0].port, log[0].value}));
    EXPECT_EQ(IsaReg(24), log[1].port);
    EXPECT_EQ(IsaReg(25), log[2].port);
}

TEST_F(PortFacade, ARefusedPollAnswersNotOver)
{
    ASSERT_EQ(0, adc.ADStart(0, 200, 1, kLegacyBase, kLegacy));
    rig.legacy.EndAcquisition();
    // AccessCount is the index of the next access, so exactly the following poll is refused. The
    // acquisition has already ended, which leaves the refusal as the only reason for the 0; a
    // caller sees no difference from a running card.
    rig.ports.RefuseAccess(rig.ports.AccessCount());
    EXPECT_EQ(0, adc.IsAcqOver());
    EXPECT_EQ(1, adc.IsAcqOver());

    // The same on the ISA card, which is idle here and would otherwise answer 1 at once.
    ASSERT_EQ(0, adc.ADConfig(0, kIsaBase, kIsa));
    rig.ports.RefuseAccess(rig.ports.AccessCount());
    EXPECT_EQ(0, adc.IsAcqOver());
    EXPECT_EQ(1, adc.IsAcqOver());
}

TEST_F(PortFacade, ChangingCardsReplacesTheBackendAndKeepsTheFields)
{
    rig.legacy.SetStatusReadsUntilOver(1);
    ASSERT_EQ(0, adc.ADStart(0, 300, 2, kLegacyBase, kLegacy));
    ASSERT_EQ(0, adc.ADConfig(0, kIsaBase, kIsa));
    // Length, count and running flag belong to the facade and not to the backend, so they outlive
    // the exchange of backends.
    EXPECT_EQ(300, adc.GetAdAcqlen());
    EXPECT_EQ(2, adc.GetAdAcqnum());
    // The running flag came along: the ISA card is read at once, 300 points.
    rig.ports.ClearLog();
    std::vector<adc_ulong> d1(300), d2(300);
    EXPECT_EQ(0, adc.DataRead(d1.data(), d2.data()));
    EXPECT_EQ(1 + 3000u, rig.ports.Log().size()) << "the state, then ten accesses a point";
    ASSERT_EQ(0, adc.ADConfig(0, 0, kWdm));
    // The WDM backend holds one open device handle. Choosing a port card again releases that
    // backend and must close the handle, or each change would leave one open.
    EXPECT_EQ(1u, rig.wdm.Driver().OpenHandles());
    ASSERT_EQ(0, adc.ADConfig(0, kLegacyBase, kLegacy));
    EXPECT_EQ(0u, rig.wdm.Driver().OpenHandles());
}

TEST_F(PortFacade, ConfiguringAgainKeepsTheAcquisitionFieldsAndTheRunningFlag)
{
    // ISA: the configuration touches neither the fields nor the flag; the data of
    // the finished acquisition is still read, all of it.
    rig.isa.SetStateReadsUntilOver(1);
    ASSERT_EQ(0, adc.ADStart(3, 300, 2, kIsaBase, kIsa));
    ASSERT_TRUE(rig.PollUntilOver());
    ASSERT_EQ(0, adc.ADConfig(7, kIsaBase, kIsa));
    // The trigger 7 reached the card, but the field still describes the acquisition that was
    // started with 3.
    EXPECT_EQ(3, adc.GetAdTrigmode());
    EXPECT_EQ(300, adc.GetAdAcqlen());
    EXPECT_EQ(2, adc.GetAdAcqnum());
    std::vector<adc_ulong> d1(300), d2(300);
    ASSERT_EQ(0, adc.DataRead(d1.data(), d2.data()));
    EXPECT_EQ(2 * IsaCardModel::Sample(kRigSeed, 0, 299), d1[299]);

    // Legacy: the trigger mode is recorded; length, count and flag stay, but the
    // card's own sample length is back at 1, so one point is delivered.
    PortCardRig r;
    r.legacy.SetStatusReadsUntilOver(1);
    ASSERT_EQ(0, r.adc.ADStart(3, 1000, 4, kLegacyBase, kLegacy));
    ASSERT_TRUE(r.PollUntilOver());
    ASSERT_EQ(0, r.adc.ADConfig(7, kLegacyBase, kLegacy));
    EXPECT_EQ(7, r.adc.GetAdTrigmode());
    EXPECT_EQ(1000, r.adc.GetAdAcqlen());
    EXPECT_EQ(4, r.adc.GetAdAcqnum());
    std::vector<adc_ulong> l1(1000, 0xABCD), l2(1000, 0xABCD);
    ASSERT_EQ(0, r.adc.DataRead(l1.data(), l2.data()));
    EXPECT_EQ(1, r.adc.GetRealAcqNum());
    // One point means the highest address read is 1 + 5 = 6, so l1[0] holds that word and l1[1]
    // keeps its marker.
    EXPECT_EQ(r.legacy.Word(0, 6), l1[0]);
    EXPECT_EQ(0xABCDu, l1[1]);
}

TEST_F(PortFacade, OnlyTheLegacyCardsReadSetsTheDeliveredCount)
{
    rig.legacy.SetStatusReadsUntilOver(1);
    rig.isa.SetStateReadsUntilOver(1);
    ASSERT_EQ(0, adc.ADStart(0, 700, 1, kLegacyBase, kLegacy));
    ASSERT_TRUE(rig.PollUntilOver());
    std::vector<adc_ulong> d1(700), d2(700);
    ASSERT_EQ(0, adc.DataRead(d1.data(), d2.data()));
    ASSERT_EQ(700, adc.GetRealAcqNum());

    ASSERT_EQ(0, adc.ADStart(0, 200, 1, kIsaBase, kIsa));
    // The 700 is left over from the legacy read. On the ISA card the number of points read is the
    // stored length, 200 here, and GetRealAcqNum says nothing about it.
    EXPECT_EQ(700, adc.GetRealAcqNum());
    ASSERT_TRUE(rig.PollUntilOver());
    ASSERT_EQ(0, adc.DataRead(d1.data(), d2.data()));
    EXPECT_EQ(700, adc.GetRealAcqNum());

    // A new legacy start does not reset it either; only its read does.
    ASSERT_EQ(0, adc.ADStart(0, 50, 1, kLegacyBase, kLegacy));
    EXPECT_EQ(700, adc.GetRealAcqNum());
    ASSERT_TRUE(rig.PollUntilOver());
    ASSERT_EQ(0, adc.DataRead(d1.data(), d2.data()));
    EXPECT_EQ(50, adc.GetRealAcqNum());
}

TEST_F(PortFacade, ARefusedLegacyStartLeavesAnIdleObjectIdle)
{
    ASSERT_EQ(0, adc.ADConfig(0, kLegacyBase, kLegacy));
    // The refusals fall on the first access, on an early one and far into the long start sequence.
    for (std::uint64_t k : {std::uint64_t{0}, std::uint64_t{2000}, std::uint64_t{100000}}) {
        SCOPED_TRACE(k);
        rig.ports.RefuseAccess(rig.ports.AccessCount() + k);
        EXPECT_EQ(103, adc.ADStart(0, 300, 1, kLegacyBase, kLegacy));
        rig.ports.ClearLog();
        EXPECT_EQ(1, adc.IsAcqOver());
        EXPECT_TRUE(rig.ports.Log().empty()) << "the card was asked though nothing was started";
        adc_ulong d1[300], d2[300];
        EXPECT_EQ(101, adc.DataRead(d1, d2));
        // Length and running flag are recorded only when the whole sequence has gone through, so a
        // start broken off at any of these points leaves length 0 and no acquisition to read.
        EXPECT_EQ(0, adc.GetAdAcqlen());
    }
}

TEST_F(PortFacade, LettingGoOfAPortBackendLeavesTheCardRunning)
{
    struct Row {
        const char* name;
        int card;
        bool destroyFacade;  // else: a change to the WDM card
    };
    const Row rows[] = {{"ISA, card change", kIsa, false},
                        {"ISA, facade destroyed", kIsa, true},
                        {"legacy, card change", kLegacy, false},
                        {"legacy, facade destroyed", kLegacy, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PortCardRig r;
        r.isa.SetStateReadsUntilOver(0);
        r.legacy.SetStatusReadsUntilOver(0);
        // This facade is separate from the rig's own so that it can be destroyed while ports and
        // card models live on to be examined.
        auto facade = std::make_unique<CADC>(r.platform);
        ASSERT_EQ(0, facade->ADStart(0, 300, 1, r.Base(row.card), row.card));
        r.ports.ClearLog();
        if (row.destroyFacade)
            facade.reset();
        else
            ASSERT_EQ(0, facade->ADConfig(0, 0, kWdm));
        // Releasing a backend sends no stop command. Code that wants the ISA card idle has to call
        // ADStop before it changes cards or destroys the facade.
        EXPECT_TRUE(r.ports.Log().empty());
        EXPECT_EQ(row.card == kIsa, r.isa.Running());
        EXPECT_EQ(row.card == kLegacy, r.legacy.Running());
    }
}

TEST_F(PortFacade, PortCardsOfferNoPeripheralLines)
{
    for (int card : {kLegacy, kIsa}) {
        SCOPED_TRACE(card);
        PortCardRig r;
        ASSERT_EQ(0, r.adc.ADConfig(0, r.Base(card), card));
        r.ports.ClearLog();
        for (const PeripheralCall& p : kPeripheralCalls) {
            SCOPED_TRACE(p.member);
            PeripheralOutputs out;
            EXPECT_EQ(p.unreachable, p.call(r.adc, out));
            EXPECT_EQ(PeripheralOutputs{}, out);
        }
        EXPECT_TRUE(r.ports.Log().empty());
        // The ISA card model has LEDs of its own, but WriteLED does not reach them.
        EXPECT_EQ(0, r.isa.Leds());
        // No device was opened either, so the calls do not fall back to the WDM card.
        EXPECT_EQ(0u, r.wdm.Driver().Opens());
    }
}

// A length the legacy card stored as given, then the WDM card, which reads exactly
// the stored length: the caller's arrays, sized by that length, are all that is
// written, and a length below 1 reads nothing.
TEST_F(PortFacade, AnUnclampedLegacyLengthReadOnTheWdmCardStaysInBounds)
{
    constexpr adc_ulong kUntouched = 0xA5A5A5A5u;
    // The values are far above and just above the 16300 points an ISA start allows, and below 1,
    // where nothing may be read.
    for (adc_long acqlen : {40000, 16301, -5, 0}) {
        SCOPED_TRACE(acqlen);
        PortCardRig r;
        ASSERT_EQ(0, r.adc.ADStart(0, acqlen, 1, kLegacyBase, kLegacy));
        ASSERT_EQ(0, r.adc.ADConfig(0, 0, kWdm));
        const std::size_t n = static_cast<std::size_t>(std::max<adc_long>(acqlen, 1));
        // One guard word past the arrays (and ASan) shows a write beyond them.
        std::vector<adc_ulong> d1(n + 1, kUntouched), d2(n + 1, kUntouched);
        const int result = r.adc.DataRead(d1.data(), d2.data());
        // Success and a failed read are both accepted here; the rule being checked is that no
        // element beyond the stored length is written.
        EXPECT_TRUE(result == 0 || result == 104) << result;
        EXPECT_EQ(kUntouched, d1[n]);
        EXPECT_EQ(kUntouched, d2[n]);
        if (acqlen < 1) {
            EXPECT_EQ(0, result);
            EXPECT_EQ(kUntouched, d1[0]);
        }
        EXPECT_EQ(0, r.adc.ADStart(0, 128, 1, 0, kWdm));
    }
}

TEST_F(PortFacade, ARefusedIsaStartLeavesTheObjectUsable)
{
    // Access 3 is the fourth write, register 5 with the low count byte: trigger and length are
    // already on the card when the start breaks off.
    rig.ports.RefuseAccess(rig.ports.AccessCount() + 3);
    EXPECT_EQ(103, adc.ADStart(0, 200, 1, kIsaBase, kIsa));
    rig.wdm.Model().CompleteAfterPolls(1);
    // A complete start, poll and read on another card shows that the broken start left nothing
    // behind that blocks the object.
    EXPECT_EQ(0, adc.ADStart(0, 200, 1, 0, kWdm));
    EXPECT_EQ(1, adc.IsAcqOver());
    std::vector<adc_ulong> d1(200), d2(200);
    EXPECT_EQ(0, adc.DataRead(d1.data(), d2.data()));
}

// Each card answers at the port base the caller gives: the ISA card takes a
// negative base as its default 0x240, the legacy card takes every base as it is;
// both use the low 16 bits as the port address.
// A null array is no place to read to, on every card: the read is refused before
// the card is touched, and the acquisition can still be read.
TEST(FacadeReadArrays, AMissingArrayAnswers104AndTouchesNoCard)
{
    for (const int type : {kWdm, kIsa, kLegacy}) {
        SCOPED_TRACE(type);
        PortCardRig rig;
        const int base = type == kWdm ? 0 : rig.Base(type);
        ASSERT_EQ(0, rig.adc.ADStart(0, 200, 1, base, type));
        ASSERT_TRUE(rig.PollUntilOver());
        rig.ports.ClearLog();
        rig.wdm.Model().ClearLog();
        // The legacy read sets the delivered count, so the count is kept here to show that a
        // refused read does not change it.
        const adc_long delivered = rig.adc.GetRealAcqNum();

        std::vector<adc_ulong> d(200, 9);
        EXPECT_EQ(104, rig.adc.DataRead(nullptr, nullptr));
        // One valid array is not enough: it must stay at 9 throughout, so the check covers both
        // pointers before anything is stored.
        EXPECT_EQ(104, rig.adc.DataRead(d.data(), nullptr));
        EXPECT_EQ(104, rig.adc.DataRead(nullptr, d.data()));
        EXPECT_EQ(std::vector<adc_ulong>(200, 9), d);
        EXPECT_TRUE(rig.ports.Log().empty());
        EXPECT_TRUE(rig.wdm.Model().Log().empty());
        EXPECT_EQ(delivered, rig.adc.GetRealAcqNum());

        std::vector<adc_ulong> d2(200);
        EXPECT_EQ(0, rig.adc.DataRead(d.data(), d2.data()));
    }
}

TEST(PortFacadeBase, EachCardIsDrivenAtThePortItIsGiven)
{
    struct Row {
        const char* name;
        int card;
        int port;
        std::uint16_t cardAt;
    };
    // The address is the low 16 bits of the base: 0x10300 becomes 0x300, and -1 becomes 0xFFFF on
    // the legacy card, whose next port then wraps to 0. On the ISA card -1 selects 0x240 instead.
    const Row rows[] = {
        {"ISA at 0x300", kIsa, 0x300, 0x300},       {"ISA at 0", kIsa, 0, 0},
        {"ISA, negative", kIsa, -1, 0x240},         {"ISA, above 16 bits", kIsa, 0x10300, 0x300},
        {"legacy at 0x300", kLegacy, 0x300, 0x300}, {"legacy at 0", kLegacy, 0, 0},
        {"legacy, negative", kLegacy, -1, 0xFFFF},  {"legacy, above 16 bits", kLegacy, 0x10300, 0x300},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // PortCardRig fixes both card addresses, so the parts are put together by hand here, with
        // just the card under test attached at the row's address.
        SimWdmCard wdm;
        SimPortSpace ports;
        IsaCardModel isa{kRigSeed};
        LegacyCardModel legacy{kRigSeed};
        if (row.card == kIsa) {
            ports.Attach(isa, row.cardAt, IsaCardModel::kRegisters);
            isa.SetStateReadsUntilOver(2);
        } else {
            ports.Attach(legacy, row.cardAt, LegacyCardModel::kPorts);
            legacy.SetStatusReadsUntilOver(2);
        }
        AdcPlatform platform(wdm.Driver(), ports);
        CADC adc(platform);
        ASSERT_EQ(0, adc.ADConfig(0, row.port, row.card));
        ASSERT_EQ(0, adc.ADStart(0, 300, 2, row.port, row.card));
        int polls = 0;
        while (adc.IsAcqOver() != 1 && polls < 10) ++polls;
        // The model is over on the second status read, so exactly one poll answers not over before
        // the loop ends.
        EXPECT_EQ(1, polls) << "the poll did not reach the card";
        std::vector<adc_ulong> d1(300), d2(300);
        ASSERT_EQ(0, adc.DataRead(d1.data(), d2.data()));
        for (std::uint32_t i = 0; i < 300; ++i) {
            // ISA point i is sample i, while the legacy card counts down from 300 + 5: its point 0
            // is sample 305 and its point 299 is sample 6. Both are doubled by the count of 2.
            const std::uint32_t expected = row.card == kIsa
                                               ? 2 * IsaCardModel::Sample(kRigSeed, 0, i)
                                               : 2 * LegacyCardModel::Sample(kRigSeed, 0, 305 - i);
            ASSERT_EQ(expected, d1[i]) << i;
        }
    }
}

}  // namespace
}  // namespace adccardtest
