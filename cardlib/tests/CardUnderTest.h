#pragma once
// The card a facade test drives: made fresh for every test, with its world side in
// the card's own terms. The facade's behaviour tests are written against this
// interface only, so they run unchanged over every way of reaching a card.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AdcPlatform.h"
#include "CADC.h"
#include "SteadyCardClock.h"
#include "WdmCardModel.h"

namespace adccardtest {

class CardUnderTest {
public:
    virtual ~CardUnderTest() = default;

    // Empty when the card can be had here; otherwise why this machine cannot
    // have it, and the test is skipped.
    virtual std::string Unavailable() const { return {}; }

    virtual AdcPlatform& Platform() = 0;
    // The card type code that selects this card.
    virtual int CardType() const = 0;

    // What the instrument presents.
    virtual void SetTemperature(TemperatureSensor sensor, double celsius) = 0;
    virtual void SetRawTemperature(std::uint32_t driverWord) = 0;
    virtual void CorruptParity() = 0;
    virtual void AnswerTemperatureBytes(std::uint32_t bytes) = 0;
    // Cards reached through a driver only: the driver answers just `bytes` bytes
    // to requests of control `code`, or claims `extra` bytes more than it answered.
    virtual void AnswerBytes(std::uint32_t, std::uint32_t) { ADD_FAILURE() << "no driver here"; }
    virtual void OverstateAnswers(std::uint32_t) { ADD_FAILURE() << "no driver here"; }
    virtual void SetSwitchStatus(std::uint8_t status) = 0;
    virtual void SetKey(std::uint8_t key) = 0;
    virtual void SetPwrMon(std::uint8_t value) = 0;
    // An acquisition ends at the Nth state poll after its start (N >= 1: what 0
    // means differs from card to card).
    virtual void CompleteAfterPolls(unsigned polls) = 0;
    virtual void HoldAcquisitions() = 0;
    virtual void FireAcquisition() = 0;
    // Acquisitions end `us` microseconds after their start (0: by polls again).
    virtual void SetDurationUs(std::uint64_t us) = 0;
    // When the card ended its last acquisition, on its own clock, and that clock
    // as this process reads it: the card's timestamps set against the test's.
    virtual std::uint64_t EndedAtUs() const = 0;
    virtual std::uint64_t NowUs() const { return adccard::SteadyCardClock().NowUs(); }
    // Request number n from now fails (1: the next one).
    virtual void RefuseRequest(unsigned n) = 0;
    // The card is gone before anyone looks for it.
    virtual void Unplug() = 0;

    // What the card was told, in order: "sample length 128", "start", ...
    virtual std::vector<std::string> Requests() const = 0;
    virtual void ForgetRequests() = 0;
    virtual std::uint16_t Leds() const = 0;
    virtual std::uint32_t Relays() const = 0;
    virtual std::uint8_t SwitchSetting() const = 0;
    virtual std::uint32_t Acquisitions() const = 0;
    // The words the card keeps for point i after `accumulations` accumulations.
    virtual void ExpectedPoint(std::uint32_t i, std::uint32_t accumulations, std::uint32_t& word1,
                               std::uint32_t& word2) const = 0;

    // The driver grants the card to one open at a time: another open while one
    // holds it is refused as busy.
    virtual bool OneOpenAtATime() const { return false; }

    virtual unsigned DevicesOpened() const = 0;
    virtual unsigned DevicesOpen() const = 0;
    // Handles closed twice, or used after closing.
    virtual unsigned HandleMisuses() const = 0;
};

struct CardKind {
    const char* name;
    std::unique_ptr<CardUnderTest> (*make)();
};

std::unique_ptr<CardUnderTest> MakeSimWdmCard();
// The same card model served by adc-card-driverd and reached through the kernel.
std::unique_ptr<CardUnderTest> MakeKernelDriverWdmCard();
// The same card model as the Windows kernel-mode driver adc-card-sim.sys,
// reached through the setup API and the file API.
std::unique_ptr<CardUnderTest> MakeWindowsDriverWdmCard();
std::unique_ptr<CardUnderTest> MakeSimIsaCard();

// Every way of reaching a WDM card the suite knows; a kind this platform cannot
// have skips.
inline const CardKind kWdmCards[] = {{"SimulatedDriver", MakeSimWdmCard},
                                     {"KernelDriver", MakeKernelDriverWdmCard},
                                     {"WindowsDriver", MakeWindowsDriverWdmCard}};

// The ISA register card (code 302), for the stories whose rules it shares.
inline const CardKind kIsaCards[] = {{"SimulatedIsaCard", MakeSimIsaCard}};

inline void PrintTo(const CardKind& kind, std::ostream* os) { *os << kind.name; }

inline std::string CardKindName(const ::testing::TestParamInfo<CardKind>& info) { return info.param.name; }

// A facade on a fresh card; the facade goes before the card.
class CardTest : public ::testing::TestWithParam<CardKind> {
protected:
    void SetUp() override
    {
        card = GetParam().make();
        if (const std::string why = card->Unavailable(); !why.empty()) GTEST_SKIP() << why;
        adc = std::make_unique<CADC>(card->Platform());
    }

    // The card type code that selects the card under test.
    int CardType() const { return card->CardType(); }

    // Selects the card, starts an acquisition and lets the card finish it.
    void AcquireFinished(adc_long length, adc_long accumulations)
    {
        card->CompleteAfterPolls(1);
        ASSERT_EQ(0, adc->ADConfig(0, 0, CardType()));
        ASSERT_EQ(0, adc->ADStart(0, length, accumulations, 0, CardType()));
        ASSERT_EQ(1, adc->IsAcqOver());
        card->ForgetRequests();
    }

    std::unique_ptr<CardUnderTest> card;
    std::unique_ptr<CADC> adc;
};

// A CardTest whose card is selected and configured, the requests that took
// already forgotten.
class ConfiguredCardTest : public CardTest {
protected:
    void SetUp() override
    {
        CardTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_EQ(0, adc->ADConfig(0, 0, CardType()));
        card->ForgetRequests();
    }
};

}  // namespace adccardtest

#define ADC_ON_WDM_CARDS(suite)                                                       \
  INSTANTIATE_TEST_SUITE_P(Wdm, suite, ::testing::ValuesIn(::adccardtest::kWdmCards), \
                           ::adccardtest::CardKindName)
#define ADC_ON_ISA_CARDS(suite)                                                       \
  INSTANTIATE_TEST_SUITE_P(Isa, suite, ::testing::ValuesIn(::adccardtest::kIsaCards), \
                           ::adccardtest::CardKindName)
