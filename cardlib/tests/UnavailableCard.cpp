/*
 * Builds a do-nothing CardUnderTest around a single piece of text, the reason passed to the
 * factory. Unavailable() hands that reason back, while the setters discard their arguments and the
 * readers answer zero or an empty list, so nothing set here can be read back later. The class is
 * local to this file, and callers reach it through MakeUnavailableCard as a pointer to the
 * interface.
 */
#include "UnavailableCard.h"

namespace adccardtest {
namespace {

class UnavailableCard final : public CardUnderTest {
public:
    explicit UnavailableCard(const char* why) : why_(why) {}

    std::string Unavailable() const override { return why_; }

    AdcPlatform& Platform() override { return AdcPlatform::System(); }
    int CardType() const override { return 303; }
    void SetTemperature(TemperatureSensor, double) override {}
    void SetRawTemperature(std::uint32_t) override {}
    void CorruptParity() override {}
    void AnswerTemperatureBytes(std::uint32_t) override {}
    void SetSwitchStatus(std::uint8_t) override {}
    void SetKey(std::uint8_t) override {}
    void SetPwrMon(std::uint8_t) override {}
    void CompleteAfterPolls(unsigned) override {}
    void HoldAcquisitions() override {}
    void FireAcquisition() override {}
    void SetDurationUs(std::uint64_t) override {}
    std::uint64_t EndedAtUs() const override { return 0; }
    void RefuseRequest(unsigned) override {}
    void Unplug() override {}
    std::vector<std::string> Requests() const override { return {}; }
    void ForgetRequests() override {}
    std::uint16_t Leds() const override { return 0; }
    std::uint32_t Relays() const override { return 0; }
    std::uint8_t SwitchSetting() const override { return 0; }
    std::uint32_t Acquisitions() const override { return 0; }
    void ExpectedPoint(std::uint32_t, std::uint32_t, std::uint32_t& word1,
                       std::uint32_t& word2) const override
    {
        // Both words are written, so a caller that passes uninitialised variables reads zeros.
        word1 = word2 = 0;
    }
    unsigned DevicesOpened() const override { return 0; }
    unsigned DevicesOpen() const override { return 0; }
    unsigned HandleMisuses() const override { return 0; }

private:
    // Only the pointer is kept, so the text must outlive the card, as a string literal does. It
    // must not be null, since Unavailable() builds a std::string from it.
    const char* why_;
};

}  // namespace

std::unique_ptr<CardUnderTest> MakeUnavailableCard(const char* why)
{
    return std::make_unique<UnavailableCard>(why);
}

}  // namespace adccardtest
