/*
 * Adapts the in-process simulated WDM card to the interface the card tests are written against.
 * Calls that shape answers or inspect the card's state go to the card model, while presence and
 * handle counts go to the simulated driver. Both belong to one simulator held by value, so each
 * card made here starts with its own state.
 */
#include "AdcControlCodes.h"
#include "CardUnderTest.h"
#include "SimWdmCard.h"

namespace adccardtest {
namespace {

class SimWdmCardUnderTest final : public CardUnderTest {
public:
    AdcPlatform& Platform() override { return sim_.Platform(); }
    int CardType() const override { return 303; }

    void SetTemperature(TemperatureSensor sensor, double celsius) override
    {
        Model().SetSensor(sensor);
        Model().SetTemperature(celsius);
    }
    void SetRawTemperature(std::uint32_t word) override { Model().SetRawTemperature(word); }
    // Only ever switches corruption on; nothing in this class switches it off again.
    void CorruptParity() override { Model().CorruptParity(true); }
    void AnswerTemperatureBytes(std::uint32_t bytes) override { AnswerBytes(AdcControl::RefTemRead, bytes); }
    void AnswerBytes(std::uint32_t code, std::uint32_t bytes) override { Model().AnswerBytes(code, bytes); }
    void OverstateAnswers(std::uint32_t extra) override { Model().OverstateAnswers(extra); }
    void SetSwitchStatus(std::uint8_t status) override { Model().SetSwitchStatus(status); }
    void SetKey(std::uint8_t key) override { Model().SetKey(key); }
    void SetPwrMon(std::uint8_t value) override { Model().SetPwrMon(value); }
    void CompleteAfterPolls(unsigned polls) override { Model().CompleteAfterPolls(polls); }
    void HoldAcquisitions() override { Model().HoldAcquisitions(); }
    void FireAcquisition() override { Model().FireAcquisition(); }
    void SetDurationUs(std::uint64_t us) override { Model().SetDurationUs(us); }
    std::uint64_t EndedAtUs() const override { return sim_model().EndedAt(); }
    void RefuseRequest(unsigned n) override { Model().RefuseRequest(n); }
    void Unplug() override { sim_.Driver().SetPresent(false); }

    // Builds a new list in log order, so a list already returned survives ForgetRequests. One
    // ReadTem after a cleared log gives "latch temperature 1", "read temperature".
    std::vector<std::string> Requests() const override
    {
        std::vector<std::string> out;
        for (const CardRequest& r : sim_model().Log()) out.push_back(WdmCardModel::Describe(r));
        return out;
    }
    void ForgetRequests() override { Model().ClearLog(); }
    std::uint16_t Leds() const override { return sim_model().Leds(); }
    std::uint32_t Relays() const override { return sim_model().Relays(); }
    std::uint8_t SwitchSetting() const override { return sim_model().SwitchSetting(); }
    std::uint32_t Acquisitions() const override { return sim_model().Acquisitions(); }
    // Computed from the seed rather than read back from the card, so it can check what DataRead
    // delivers. Pass the accumulations actually run, after any clamping.
    void ExpectedPoint(std::uint32_t i, std::uint32_t accumulations, std::uint32_t& w1,
                       std::uint32_t& w2) const override
    {
        WdmCardModel::Point(sim_model().Seed(), i, accumulations, w1, w2);
    }

    unsigned DevicesOpened() const override { return sim_driver().Opens(); }
    unsigned DevicesOpen() const override { return sim_driver().OpenHandles(); }
    unsigned HandleMisuses() const override { return sim_driver().Misuses(); }

private:
    WdmCardModel& Model() { return sim_.Model(); }
    // Const methods need this overload, since Model() is non-const.
    const WdmCardModel& sim_model() const { return sim_.Model(); }
    const SimWdmDriver& sim_driver() const { return sim_.Driver(); }

    // The fixed seed keeps the expected points the same in every run.
    SimWdmCard sim_{7};
};

}  // namespace

// Sits outside the unnamed namespace so other test sources can link to it; the caller owns the
// card.
std::unique_ptr<CardUnderTest> MakeSimWdmCard() { return std::make_unique<SimWdmCardUnderTest>(); }

}  // namespace adccardtest
