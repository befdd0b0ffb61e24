// The facade on the WDM card: selecting the card, configuring, starting, polling,
// reading and stopping, told as what the card sees and what the application gets.

#include <gmock/gmock.h>

#include <vector>

#include "AdcControlCodes.h"
#include "CardUnderTest.h"
#include "DeviceAccess.h"
#include "PeripheralCalls.h"
#include "SimWdmCard.h"

namespace adccardtest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Builds on CardTest rather than ConfiguredCardTest: no card is selected at the outset, and each
// test decides which call selects it.
class Facade : public CardTest {};

// 106 is the answer while no card type has been selected. Constructing the facade selects none and
// opens no device, so nothing reaches the card and the outputs keep their values.
TEST_P(Facade, AFreshObjectHasNoCardYet)
{
    adc_ulong d1[1], d2[1];
    float tem = 1.5f;
    EXPECT_EQ(106, adc->ADStop());
    EXPECT_EQ(106, adc->ADStopAll());
    EXPECT_EQ(106, adc->IsAcqOver());
    EXPECT_EQ(106, adc->DataRead(d1, d2));
    EXPECT_EQ(106, adc->ReadTem(tem, 201));
    EXPECT_EQ(1.5f, tem);
    EXPECT_EQ(106, adc->IsLSwitchSuccess(1));
    for (const PeripheralCall& p : kPeripheralCalls) {
        SCOPED_TRACE(p.member);
        PeripheralOutputs out;
        EXPECT_EQ(106, p.call(*adc, out));
        EXPECT_EQ(PeripheralOutputs{}, out);
    }

    EXPECT_EQ(12, adc->GetADCBit());
    EXPECT_EQ(0, adc->GetRealAcqNum());
    EXPECT_EQ(0, adc->GetAdTrigmode());
    EXPECT_EQ(0, adc->GetAdAcqlen());
    EXPECT_EQ(0, adc->GetAdAcqnum());
    EXPECT_EQ(0u, card->DevicesOpened());
    EXPECT_THAT(card->Requests(), IsEmpty());
}

// Even with 301 passed in, the object answers like one without a card until ADConfig or ADStart
// names a type.
TEST_P(Facade, TheConstructorsCardTypeArgumentIsNotUsed)
{
    CADC legacyAsked(card->Platform(), 301);
    EXPECT_EQ(12, legacyAsked.GetADCBit());
    EXPECT_EQ(106, legacyAsked.IsAcqOver());
}

// A nonzero trigger argument sends "trigger set", zero "trigger clear". The trigger mode stays 0
// after configuring with 1 because only a start stores it. The second call sends all four requests
// again but uses the device already open.
TEST_P(Facade, ConfiguringSetsTriggerRefreshTimeTemperatureAndDividerButNoTrigmode)
{
    EXPECT_EQ(0, adc->ADConfig(1, 0x300, CardType()));
    EXPECT_THAT(card->Requests(),
                ElementsAre("trigger set", "refresh time 200", "temperature on", "sync divider 1"));
    EXPECT_EQ(0, adc->GetAdTrigmode());
    card->ForgetRequests();
    EXPECT_EQ(0, adc->ADConfig(0, 0x300, CardType()));
    EXPECT_THAT(card->Requests(),
                ElementsAre("trigger clear", "refresh time 200", "temperature on", "sync divider 1"));
    EXPECT_EQ(0, adc->GetAdAcqlen());
    EXPECT_EQ(1u, card->DevicesOpened());
}

TEST_P(Facade, ConfiguringDuringAnAcquisitionKeepsWhatTheStartStored)
{
    card->CompleteAfterPolls(1);
    // A start without an earlier ADConfig selects the card itself. The count 8 is stored as 7.
    ASSERT_EQ(0, adc->ADStart(5, 500, 8, 0, CardType()));
    ASSERT_EQ(0, adc->ADConfig(0, 0, CardType()));
    EXPECT_EQ(5, adc->GetAdTrigmode());
    EXPECT_EQ(500, adc->GetAdAcqlen());
    EXPECT_EQ(7, adc->GetAdAcqnum());
    ASSERT_EQ(1, adc->IsAcqOver());
    std::vector<adc_ulong> d1(500), d2(500);
    // An answer of 101 would mean that configuring had cleared the running flag.
    EXPECT_EQ(0, adc->DataRead(d1.data(), d2.data())) << "still running";
}

// Length is held to 128..16300 and the count to 1..65535 before one is taken off. So 20000 x 70000
// becomes 16300 with 65534, and -7 x -7 becomes 128 with 0. The getters return the values sent,
// not those asked for.
TEST_P(Facade, StartingClampsLengthAndSendsTheCountLessOne)
{
    struct Row {
        adc_long acqlen, acqnum;
        const char* length;
        const char* count;
        adc_long storedLen, storedNum;
    };
    // Both sides of the limits are covered: lengths 127, 128 and 129, counts 0 and 1, 65535 and
    // 65536.
    const Row rows[] = {
        {100, 0, "sample length 128", "accumulation count 0", 128, 0},
        {20000, 70000, "sample length 16300", "accumulation count 65534", 16300, 65534},
        {1000, 1, "sample length 1000", "accumulation count 0", 1000, 0},
        {129, 2, "sample length 129", "accumulation count 1", 129, 1},
        {16300, 65535, "sample length 16300", "accumulation count 65534", 16300, 65534},
        {128, 65536, "sample length 128", "accumulation count 65534", 128, 65534},
        {-7, -7, "sample length 128", "accumulation count 0", 128, 0},
        {127, 16, "sample length 128", "accumulation count 15", 128, 15},
    };
    // No stop comes between the rows: a start is accepted while the previous acquisition still
    // counts as running, and sends no "stop" of its own.
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "acqlen " << row.acqlen << " acqnum " << row.acqnum);
        card->ForgetRequests();
        ASSERT_EQ(0, adc->ADStart(5, row.acqlen, row.acqnum, 0, CardType()));
        EXPECT_THAT(card->Requests(), ElementsAre("trigger set", row.length, row.count, "start"));
        EXPECT_EQ(row.storedLen, adc->GetAdAcqlen());
        EXPECT_EQ(row.storedNum, adc->GetAdAcqnum());
        EXPECT_EQ(5, adc->GetAdTrigmode());
    }
}

// Walks through one acquisition in the order an application uses: start, poll until 1, read, stop.
// With completion set to the third poll, the first two answer 0.
TEST_P(Facade, AnAcquisitionIsPolledReadAndStopped)
{
    card->CompleteAfterPolls(3);
    ASSERT_EQ(0, adc->ADConfig(0, 0, CardType()));
    ASSERT_EQ(0, adc->ADStart(0, 1000, 16, 0, CardType()));
    EXPECT_EQ(0, adc->IsAcqOver());
    EXPECT_EQ(0, adc->IsAcqOver());
    EXPECT_EQ(1, adc->IsAcqOver());
    card->ForgetRequests();

    std::vector<adc_ulong> d1(1000), d2(1000);
    ASSERT_EQ(0, adc->DataRead(d1.data(), d2.data()));
    // 1000 points of two 4-byte words each make 8000 bytes, fetched in one request.
    EXPECT_THAT(card->Requests(), ElementsAre("read data 8000 bytes"));
    // The first word of each point belongs in d1 and the second in d2; checking every point would
    // show a swap or a shift.
    for (std::uint32_t i = 0; i < 1000; ++i) {
        std::uint32_t w1, w2;
        card->ExpectedPoint(i, 16, w1, w2);
        ASSERT_EQ(w1, d1[i]) << "point " << i;
        ASSERT_EQ(w2, d2[i]) << "point " << i;
    }

    // Reading does not end the acquisition: the same data can be read again.
    std::vector<adc_ulong> again1(1000), again2(1000);
    ASSERT_EQ(0, adc->DataRead(again1.data(), again2.data()));
    EXPECT_EQ(d1, again1);
    EXPECT_EQ(d2, again2);

    card->ForgetRequests();
    EXPECT_EQ(0, adc->ADStop());
    EXPECT_THAT(card->Requests(), ElementsAre("stop"));
    // The stop cleared the running flag, so the read is turned down by the facade although the
    // card had data a moment ago.
    EXPECT_EQ(101, adc->DataRead(d1.data(), d2.data()));
}

// The card is sent the count less one, while ExpectedPoint takes the full number. If the two
// disagreed by one accumulation, the words compared here would differ.
TEST_P(Facade, TheCardRunsExactlyTheAccumulationsAsked)
{
    for (adc_long accumulations : {1, 2, 5, 255}) {
        SCOPED_TRACE(testing::Message() << accumulations << " accumulations");
        AcquireFinished(128, accumulations);
        std::vector<adc_ulong> d1(128), d2(128);
        ASSERT_EQ(0, adc->DataRead(d1.data(), d2.data()));
        std::uint32_t w1, w2;
        card->ExpectedPoint(77, static_cast<std::uint32_t>(accumulations), w1, w2);
        EXPECT_EQ(w1, d1[77]);
        EXPECT_EQ(w2, d2[77]);
    }
}

// While the card holds the acquisition the poll answers 0, and after it fires 1. A poll after
// ADStop still sends "poll state" and passes on the card's answer, although the facade no longer
// counts anything as running.
TEST_P(Facade, PollingAsksTheCardAndIgnoresTheRunningFlag)
{
    card->HoldAcquisitions();
    ASSERT_EQ(0, adc->ADStart(0, 128, 1, 0, CardType()));
    EXPECT_EQ(0, adc->IsAcqOver());
    EXPECT_EQ(0, adc->IsAcqOver());
    card->FireAcquisition();
    EXPECT_EQ(1, adc->IsAcqOver());
    ASSERT_EQ(0, adc->ADStop());
    card->ForgetRequests();
    EXPECT_EQ(1, adc->IsAcqOver());
    EXPECT_THAT(card->Requests(), ElementsAre("poll state"));
}

// A refused poll gives 0, not an error code, so an application that polls in a loop simply tries
// again. The second poll reaches the card, which is idle and therefore answers 1.
TEST_P(Facade, AFailedPollAnswersNotOver)
{
    ASSERT_EQ(0, adc->ADConfig(0, 0, CardType()));
    card->RefuseRequest(1);
    EXPECT_EQ(0, adc->IsAcqOver());
    EXPECT_EQ(1, adc->IsAcqOver());
}

TEST_P(Facade, AStateAnswerWithoutItsByteIsNoEnd)
{
    // The facade's own state byte starts at 0, "over": a driver that delivers no
    // byte must not end an acquisition that is still running.
    card->HoldAcquisitions();
    ASSERT_EQ(0, adc->ADStart(0, 128, 1, 0, CardType()));
    // The request succeeds but brings no byte, so only the length of the answer tells that the
    // state is unknown.
    card->AnswerBytes(AdcControl::ReadAccState, 0);
    EXPECT_EQ(0, adc->IsAcqOver());
    // With its one byte back, the answer is again 0, this time because the card itself says it is
    // still running.
    card->AnswerBytes(AdcControl::ReadAccState, 1);
    EXPECT_EQ(0, adc->IsAcqOver());
    card->FireAcquisition();
    EXPECT_EQ(1, adc->IsAcqOver());
}

// Codes 0 and 999 both lead to the WDM card, shown by 12 bits and the four configuring requests.
// The backend is kept per code, not per kind of card, so going from one code to the other closes
// the device and opens it anew.
TEST_P(Facade, OtherCardTypeCodesSelectTheWdmCardAndReplaceEachOther)
{
    for (int code : {0, 999}) {
        SCOPED_TRACE(code);
        card->ForgetRequests();
        ASSERT_EQ(0, adc->ADConfig(0, 0, code));
        EXPECT_EQ(12, adc->GetADCBit());
        EXPECT_EQ(4u, card->Requests().size());
    }
    // 999 is another code than 0: the backend object, and with it the device, was replaced.
    EXPECT_EQ(2u, card->DevicesOpened());
    // One open device after two opens shows that the first was closed on replacement.
    EXPECT_EQ(1u, card->DevicesOpen());
    EXPECT_EQ(0u, card->HandleMisuses());
}

// Three calls with one code share a single open, whether they configure or start.
TEST_P(Facade, TheSameCardTypeKeepsTheDeviceOpen)
{
    ASSERT_EQ(0, adc->ADConfig(0, 0, CardType()));
    ASSERT_EQ(0, adc->ADConfig(0, 0, CardType()));
    ASSERT_EQ(0, adc->ADStart(0, 128, 1, 0, CardType()));
    EXPECT_EQ(1u, card->DevicesOpened());
}

TEST_P(Facade, SelectingAPortCardClosesTheWdmDevice)
{
    ASSERT_EQ(0, adc->ADConfig(0, 0, CardType()));
    ASSERT_EQ(1u, card->DevicesOpen());
    // The result is left unchecked: what matters is that selecting the port card lets go of the
    // WDM device, whether or not configuring it succeeds.
    adc->ADConfig(0, 0x240, 302);
    EXPECT_EQ(0u, card->DevicesOpen());
    EXPECT_EQ(0u, card->HandleMisuses());
}

// Two facades open the card each on their own; a driver that grants the card to
// one open at a time refuses the second as busy, and the device layer says so.
TEST_P(Facade, ASecondFacadeHasTheCardOnlyWhereTheDriverShares)
{
    // Constructing the second facade takes nothing; it competes for the card only at its ADConfig.
    CADC second(card->Platform());
    ASSERT_EQ(0, adc->ADConfig(0, 0, CardType()));
    if (!card->OneOpenAtATime()) {
        ASSERT_EQ(0, second.ADConfig(0, 0, CardType()));
        EXPECT_EQ(2u, card->DevicesOpen());
        return;
    }
    // The facade answers with its general 103; that the card was busy can be learned only from the
    // device layer's LastFailure.
    EXPECT_EQ(103, second.ADConfig(0, 0, CardType()));
    EXPECT_EQ(DeviceAccess::Failure::kBusy, card->Platform().Device().LastFailure().reason);
    EXPECT_EQ(1u, card->DevicesOpen());
    // Once the holder lets go, the card is the next one's.
    adc.reset();
    CADC third(card->Platform());
    EXPECT_EQ(0, third.ADConfig(0, 0, CardType()));
    // A successful open also clears the failure recorded for the refused one.
    EXPECT_EQ(DeviceAccess::Failure::kNone, card->Platform().Device().LastFailure().reason);
}

// Destruction alone closes the device, even while an acquisition is running and without an ADStop.
TEST_P(Facade, DestroyingTheFacadeClosesTheDeviceOnce)
{
    ASSERT_EQ(0, adc->ADStart(0, 128, 1, 0, CardType()));
    adc.reset();
    EXPECT_EQ(1u, card->DevicesOpened());
    EXPECT_EQ(0u, card->DevicesOpen());
    EXPECT_EQ(0u, card->HandleMisuses());
}

// Length, count and running flag outlive the backend that set them. After the change to code 999 a
// read goes straight to the card and asks for 500 x 8 = 4000 bytes, without a new start.
TEST_P(Facade, ChangingTheCardTypeKeepsTheAcquisitionFields)
{
    AcquireFinished(500, 8);
    ASSERT_EQ(0, adc->ADConfig(0, 0, 999));
    EXPECT_EQ(500, adc->GetAdAcqlen());
    EXPECT_EQ(7, adc->GetAdAcqnum());
    // The running flag came along too: the new backend reads at once.
    card->ForgetRequests();
    std::vector<adc_ulong> d1(500), d2(500);
    EXPECT_EQ(0, adc->DataRead(d1.data(), d2.data()));
    EXPECT_THAT(card->Requests(), ElementsAre("read data 4000 bytes"));
}

// 101 is decided by the facade from its running flag, before any request, so the buffers keep 42
// and 43.
TEST_P(Facade, ReadingBeforeAnyStartFindsNothingRunning)
{
    ASSERT_EQ(0, adc->ADConfig(0, 0, CardType()));
    card->ForgetRequests();
    adc_ulong d1[1] = {42}, d2[1] = {43};
    EXPECT_EQ(101, adc->DataRead(d1, d2));
    EXPECT_EQ(42u, d1[0]);
    EXPECT_THAT(card->Requests(), IsEmpty());
}

// Having nothing to stop counts as success for ADStop. ADStopAll leaves out only the stop request
// when idle; temperature is switched off regardless.
TEST_P(Facade, StoppingWhileIdleSendsNothingButStopAllStillSwitchesTemperatureOff)
{
    ASSERT_EQ(0, adc->ADConfig(0, 0, CardType()));
    card->ForgetRequests();
    EXPECT_EQ(0, adc->ADStop());
    EXPECT_THAT(card->Requests(), IsEmpty());
    EXPECT_EQ(0, adc->ADStopAll());
    EXPECT_THAT(card->Requests(), ElementsAre("temperature off"));
}

// The acquisition has ended on the card, but only a stop clears the facade's running flag, so
// "stop" is still sent.
TEST_P(Facade, StopAllWhileRunningSwitchesTemperatureOffThenStops)
{
    AcquireFinished(128, 1);
    EXPECT_EQ(0, adc->ADStopAll());
    EXPECT_THAT(card->Requests(), ElementsAre("temperature off", "stop"));
    adc_ulong d1[128], d2[128];
    EXPECT_EQ(101, adc->DataRead(d1, d2));
}

// The answers are those of a selected card whose requests fail, not the 106 of an object without a
// card. The failed start leaves nothing running: DataRead therefore gives 101, and ADStop succeeds
// with nothing to send. ADStopAll has temperature to switch off and fails with 105.
TEST_P(Facade, WithoutACardEveryRequestFails)
{
    // Must precede the first ADConfig, since that call opens the device.
    card->Unplug();
    float tem = 3.0f;
    unsigned char byte = 0;
    adc_ulong d1[128], d2[128];
    EXPECT_EQ(103, adc->ADConfig(0, 0, CardType()));
    EXPECT_EQ(103, adc->ADStart(0, 128, 1, 0, CardType()));
    EXPECT_EQ(0, adc->IsAcqOver());
    EXPECT_EQ(101, adc->DataRead(d1, d2));
    EXPECT_EQ(105, adc->ADStopAll());
    EXPECT_EQ(0, adc->ADStop());
    EXPECT_EQ(102, adc->ReadTem(tem, 201));
    EXPECT_EQ(3.0f, tem);
    EXPECT_EQ(105, adc->WriteLED(1));
    EXPECT_EQ(105, adc->ReadKey(byte));
    EXPECT_EQ(0, adc->IsLSwitchSuccess(0));
    EXPECT_EQ(0, adc->IsLSwitchReady());
    EXPECT_THAT(card->Requests(), IsEmpty());
    EXPECT_EQ(0u, card->DevicesOpened());
}

// Only one request is refused, so the second read succeeds without a new start. The buffers begin
// at zero, which makes d1[5] show whether anything was written.
TEST_P(Facade, AFailedReadAnswers104AndKeepsRunning)
{
    AcquireFinished(128, 1);
    card->RefuseRequest(1);
    adc_ulong d1[128] = {}, d2[128] = {};
    EXPECT_EQ(104, adc->DataRead(d1, d2));
    EXPECT_EQ(0u, d1[5]);
    EXPECT_EQ(0, adc->DataRead(d1, d2));
    EXPECT_NE(0u, d1[5]);
}

// Until the card has ended the acquisition it has no data of it: a read then
// fails, and never hands out an earlier acquisition's records (or a fresh card's
// empty memory) as this one's. Once it has ended the same call gives the data.
TEST_P(Facade, ReadingBeforeTheAcquisitionEndsFailsAndGivesNoEarlierData)
{
    struct Row {
        const char* name;
        adc_long earlierLength;  // 0: a fresh card
    };
    // The first row leaves 200 points of an earlier acquisition in the card, which a read for 1000
    // points must not return; the second starts with nothing acquired.
    for (const Row row : {Row{"after a shorter acquisition", 200}, Row{"on a fresh card", 0}}) {
        SCOPED_TRACE(row.name);
        adc.reset();  // the facade goes before its card
        card = GetParam().make();
        adc = std::make_unique<CADC>(card->Platform());
        if (row.earlierLength) {
            AcquireFinished(row.earlierLength, 1);
            std::vector<adc_ulong> e1(row.earlierLength), e2(row.earlierLength);
            ASSERT_EQ(0, adc->DataRead(e1.data(), e2.data()));
        }
        card->HoldAcquisitions();
        ASSERT_EQ(0, adc->ADStart(0, 1000, 4, 0, CardType()));
        std::vector<adc_ulong> d1(1000, 7), d2(1000, 7);
        // 104, not 101: the facade counts the acquisition as running and asks, and it is the read
        // that fails. The sevens show that no part of the buffers was written.
        EXPECT_EQ(104, adc->DataRead(d1.data(), d2.data()));
        EXPECT_THAT(d1, testing::Each(7u));
        EXPECT_THAT(d2, testing::Each(7u));
        EXPECT_EQ(0, adc->IsAcqOver());
        // A poll that answered 0 in between changes nothing for the read.
        EXPECT_EQ(104, adc->DataRead(d1.data(), d2.data()));

        card->FireAcquisition();
        ASSERT_EQ(1, adc->IsAcqOver());
        ASSERT_EQ(0, adc->DataRead(d1.data(), d2.data()));
        // All 1000 points are compared, beyond the 200 the earlier acquisition filled, and against
        // 4 accumulations where the earlier one had 1.
        for (std::uint32_t i = 0; i < 1000; ++i) {
            std::uint32_t w1, w2;
            card->ExpectedPoint(i, 4, w1, w2);
            ASSERT_EQ(w1, d1[i]) << "point " << i;
            ASSERT_EQ(w2, d2[i]) << "point " << i;
        }
    }
}

// Runs every test above once for each entry of kWdmCards; entries this machine cannot have are
// skipped in SetUp.
ADC_ON_WDM_CARDS(Facade);

}  // namespace
}  // namespace adccardtest
