// The WDM card's peripheral lines: optical switch, key, power monitor, LEDs and
// relays, written and read back through the facade.

#include <gmock/gmock.h>

#include <algorithm>
#include <string>
#include <vector>

#include "AdcControlCodes.h"
#include "CardUnderTest.h"
#include "PeripheralCalls.h"

namespace adccardtest {
namespace {

using ::testing::ElementsAre;

// Drives the peripheral members of the facade `adc` against the simulated `card` and compares both
// ends: what the caller gets back and which requests the card logged. The first tests use working
// lines, the later ones make the card answer too little, claim too much or refuse. Two of the
// failure tests walk kPeripheralCalls, whose table gives the expected answer of each member.
// Outputs are preset before a failing read, so a stray write shows as a changed preset.
class Peripherals : public ConfiguredCardTest {};

TEST_P(Peripherals, EveryLineIsWrittenAndReadBack)
{
    EXPECT_EQ(0, adc->WriteLED(0x00FF));
    EXPECT_EQ(0, adc->WriteRelay(0x12345678));
    EXPECT_EQ(0, adc->WriteKey(0x5A));
    EXPECT_EQ(0, adc->WritePwrMon(0xC3));
    EXPECT_EQ(0, adc->WriteLSwitch(0x81));
    // The log is compared before the reads below add to it. One entry per write, in call order,
    // shows that no member sends anything extra.
    EXPECT_THAT(card->Requests(),
                ElementsAre("write LEDs 0x00FF", "write relays 0x12345678", "write key 0x5A",
                            "write power monitor 0xC3", "write switch 0x81"));
    EXPECT_EQ(0x00FF, card->Leds());
    EXPECT_EQ(0x12345678u, card->Relays());
    // The switch is checked on the card only: ReadLSwitch returns the status byte, which tests set
    // with SetSwitchStatus, not the setting written here.
    EXPECT_EQ(0x81, card->SwitchSetting());

    unsigned short leds = 0;
    adc_ulong relays = 0;
    unsigned char key = 0, pwr = 0;
    EXPECT_EQ(0, adc->ReadLED(leds));
    EXPECT_EQ(0, adc->ReadRelay(relays));
    EXPECT_EQ(0, adc->ReadKey(key));
    EXPECT_EQ(0, adc->ReadPwrMon(pwr));
    EXPECT_EQ(0x00FF, leds);
    EXPECT_EQ(0x00345678u, relays);  // 24 bits come back
    EXPECT_EQ(0x5A, key);
    EXPECT_EQ(0xC3, pwr);
}

TEST_P(Peripherals, TheInstrumentsInputsAreRead)
{
    // Nothing is written first, so the values read can only come from the card's inputs and not
    // from an echo of an earlier write.
    card->SetKey(0x07);
    card->SetPwrMon(0x41);
    card->SetSwitchStatus(0x9E);
    unsigned char key = 0, pwr = 0, sw = 0;
    EXPECT_EQ(0, adc->ReadKey(key));
    EXPECT_EQ(0, adc->ReadPwrMon(pwr));
    EXPECT_EQ(0, adc->ReadLSwitch(sw));
    EXPECT_EQ(0x07, key);
    EXPECT_EQ(0x41, pwr);
    EXPECT_EQ(0x9E, sw);
    EXPECT_THAT(card->Requests(), ElementsAre("read key", "read power monitor", "read switch"));
}

TEST_P(Peripherals, ReadingTheRelaysKeepsTheTopByteOfTheCallersValue)
{
    ASSERT_EQ(0, adc->WriteRelay(0x00030201));
    // The read replaces the low 24 bits and leaves the rest: 0xFF000000 becomes 0xFF030201. A
    // caller who wants the plain relay value has to start from 0.
    adc_ulong value = 0xFF000000;
    EXPECT_EQ(0, adc->ReadRelay(value));
    EXPECT_EQ(0xFF030201u, value);
}

TEST_P(Peripherals, OpticalSwitchQuestions)
{
    struct Row {
        unsigned char status;
        int successWithFlag, successWithoutFlag, ready;
    };
    // Bit 0x80 rules out success in both forms, the flag additionally demands bit 0x20, and bit
    // 0x40 alone means not ready. So 0x60 gives 1, 1, 0, and 0x3F shows that the low five bits do
    // not matter.
    const Row rows[] = {
        {0x20, 1, 1, 1}, {0x00, 0, 1, 1}, {0xA0, 0, 0, 1}, {0x40, 0, 1, 0},
        {0x60, 1, 1, 0}, {0xE0, 0, 0, 0}, {0x80, 0, 0, 1}, {0x3F, 1, 1, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "status 0x" << std::hex << int(row.status));
        card->SetSwitchStatus(row.status);
        EXPECT_EQ(row.successWithFlag, adc->IsLSwitchSuccess(1));
        EXPECT_EQ(row.successWithoutFlag, adc->IsLSwitchSuccess(0));
        EXPECT_EQ(row.ready, adc->IsLSwitchReady());
    }
}

// A driver that reports success but delivers no byte has read nothing: each
// member reading that line answers as if the line could not be reached, and
// hands out nothing. The switch questions start from status bytes of their own
// (0x40 for success, 0 for ready) that would read as a success and as ready.
TEST_P(Peripherals, AReadAnsweredWithoutAByteIsAnUnreachableLine)
{
    // With 0x20 delivered, both questions would answer 1, so the 0 expected below can only come
    // from the missing byte.
    card->SetSwitchStatus(0x20);
    struct Row {
        std::uint32_t code;
        std::vector<std::string> members;
    } const rows[] = {
        {AdcControl::ReadLSwitch, {"ReadLSwitch", "IsLSwitchSuccess(0)", "IsLSwitchReady"}},
        {AdcControl::ReadKey, {"ReadKey"}},
        {AdcControl::ReadPwrMon, {"ReadPwrMon"}},
        {AdcControl::ReadLED, {"ReadLED"}},
        {AdcControl::ReadRelay, {"ReadRelay"}},
    };
    for (const Row& row : rows) {
        card->AnswerBytes(row.code, 0);
        for (const PeripheralCall& call : kPeripheralCalls) {
            // Members are matched by their exact text in the table, "(0)" included; a name that
            // matches nothing is skipped without a failure.
            if (std::find(row.members.begin(), row.members.end(), call.member) == row.members.end()) continue;
            SCOPED_TRACE(call.member);
            PeripheralOutputs out;
            EXPECT_EQ(call.unreachable, call.call(*adc, out));
            EXPECT_EQ(PeripheralOutputs{}, out);
        }
    }
}

TEST_P(Peripherals, ARelayAnswerShortOfThreeBytesIsAnUnreachableLine)
{
    ASSERT_EQ(0, adc->WriteRelay(0x00030201));
    card->AnswerBytes(AdcControl::ReadRelay, 2);
    // Had the two bytes been copied, the value would read 0xFFFF0201.
    adc_ulong relays = 0xFFFFFFFF;
    EXPECT_EQ(105, adc->ReadRelay(relays));
    EXPECT_EQ(0xFFFFFFFFu, relays) << "the third byte would have been the preset's";
}

TEST_P(Peripherals, ADriverClaimingLongerAnswersWritesNothingBeyondTheValues)
{
    ASSERT_EQ(0, adc->WriteRelay(0x77030201));
    ASSERT_EQ(0, adc->WriteLED(0xBEEF));
    ASSERT_EQ(0, adc->WriteKey(0x21));
    ASSERT_EQ(0, adc->WritePwrMon(0x43));
    card->SetSwitchStatus(0x65);
    card->OverstateAnswers(13);
    // The guard arrays lie behind the values, so bytes written past relays, leds or sw change a
    // guard.
    struct {
        adc_ulong relays = 0xAA000000;
        unsigned char guard1[4] = {1, 2, 3, 4};
        unsigned short leds = 0;
        unsigned char guard2[4] = {5, 6, 7, 8};
        unsigned char key = 0, pwr = 0, sw = 0;
        unsigned char guard3[4] = {9, 10, 11, 12};
    } v;
    EXPECT_EQ(0, adc->ReadRelay(v.relays));
    EXPECT_EQ(0, adc->ReadLED(v.leds));
    EXPECT_EQ(0, adc->ReadKey(v.key));
    EXPECT_EQ(0, adc->ReadPwrMon(v.pwr));
    EXPECT_EQ(0, adc->ReadLSwitch(v.sw));
    EXPECT_EQ(0xAA030201u, v.relays);
    EXPECT_EQ(0xBEEF, v.leds);
    EXPECT_EQ(0x21, v.key);
    EXPECT_EQ(0x43, v.pwr);
    EXPECT_EQ(0x65, v.sw);
    EXPECT_THAT(v.guard1, ElementsAre(1, 2, 3, 4));
    EXPECT_THAT(v.guard2, ElementsAre(5, 6, 7, 8));
    EXPECT_THAT(v.guard3, ElementsAre(9, 10, 11, 12));
    // Status 0x65 has 0x20 set and 0x80 clear, hence success, and 0x40 set, hence not ready.
    EXPECT_EQ(1, adc->IsLSwitchSuccess(1));
    EXPECT_EQ(0, adc->IsLSwitchReady());
    EXPECT_EQ(1, adc->IsAcqOver());
}

TEST_P(Peripherals, AFailedRequestAnswers105OrNo)
{
    card->SetSwitchStatus(0x20);
    for (const PeripheralCall& row : kPeripheralCalls) {
        SCOPED_TRACE(row.member);
        // Emptying the log for each row makes the count of 1 below cover this call alone: the
        // refused request is logged and not tried again.
        card->ForgetRequests();
        card->RefuseRequest(1);
        PeripheralOutputs out;
        EXPECT_EQ(row.unreachable, row.call(*adc, out));
        EXPECT_EQ(PeripheralOutputs{}, out) << "a refused read handed something out";
        EXPECT_EQ(1u, card->Requests().size());
        // After the refusal, read and write members return 0, while the two questions answer 1
        // because the status is 0x20.
        EXPECT_EQ(row.unreachable == 105 ? 0 : 1, row(*adc)) << "once the card answers again";
    }
}

// TEST_P bodies run only for instantiated parameters; without this line none of the tests above
// would run.
ADC_ON_WDM_CARDS(Peripherals);

}  // namespace
}  // namespace adccardtest
