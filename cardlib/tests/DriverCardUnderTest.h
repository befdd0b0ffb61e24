#pragma once
// A card under test that a driver serves: the card model behind a real device,
// its world side reached only through the driver's text commands (its control
// file on Linux, its control device on Windows). Everything a facade test asks of
// the world side is said here once, in those commands; a driver's fixture only
// says how commands reach its driver, and gives the platform that reaches its
// card.

#include <string>

#include "CardUnderTest.h"
#include "PortSpace.h"

namespace adccardtest {

class DriverCardUnderTest : public CardUnderTest {
public:
    int CardType() const override { return 303; }

    void SetTemperature(TemperatureSensor sensor, double celsius) override;
    void SetRawTemperature(std::uint32_t word) override { World("raw-temperature " + Hex(word)); }
    void CorruptParity() override { World("corrupt-parity on"); }
    void AnswerTemperatureBytes(std::uint32_t bytes) override;
    void AnswerBytes(std::uint32_t code, std::uint32_t bytes) override
    {
        World("answer-bytes " + Hex(code) + " " + std::to_string(bytes));
    }
    void OverstateAnswers(std::uint32_t extra) override { World("overstate " + std::to_string(extra)); }
    void SetSwitchStatus(std::uint8_t status) override { World("switch-status " + Hex(status)); }
    void SetKey(std::uint8_t key) override { World("key " + Hex(key)); }
    void SetPwrMon(std::uint8_t value) override { World("pwrmon " + Hex(value)); }
    void CompleteAfterPolls(unsigned polls) override { World("complete-after " + std::to_string(polls)); }
    void HoldAcquisitions() override { World("hold"); }
    void FireAcquisition() override { World("fire"); }
    void SetDurationUs(std::uint64_t us) override { World("duration " + std::to_string(us)); }
    std::uint64_t EndedAtUs() const override { return static_cast<std::uint64_t>(Status("ended-at-us")); }
    void RefuseRequest(unsigned n) override { World("refuse " + std::to_string(n)); }
    void Unplug() override { World("absent"); }

    std::vector<std::string> Requests() const override;
    void ForgetRequests() override { World("clear-log"); }
    std::uint16_t Leds() const override { return static_cast<std::uint16_t>(Status("leds")); }
    std::uint32_t Relays() const override { return static_cast<std::uint32_t>(Status("relays")); }
    std::uint8_t SwitchSetting() const override
    {
        return static_cast<std::uint8_t>(Status("switch-setting"));
    }
    std::uint32_t Acquisitions() const override { return static_cast<std::uint32_t>(Status("acquisitions")); }
    void ExpectedPoint(std::uint32_t i, std::uint32_t accumulations, std::uint32_t& word1,
                       std::uint32_t& word2) const override;

    // Both drivers grant the card to one open file at a time.
    bool OneOpenAtATime() const override { return true; }
    unsigned DevicesOpened() const override { return static_cast<unsigned>(Status("opens")); }
    unsigned DevicesOpen() const override { return static_cast<unsigned>(Status("open")); }
    // The system keeps handles apart: a close of a closed one, or a request on
    // it, never reaches a driver, so there is nothing to count here.
    unsigned HandleMisuses() const override { return 0; }

    // Sends world-side commands; a refused one fails the test, saying why.
    void World(const std::string& commands) const;
    // One value of the driver's status report ("leds" -> 4660), or -1.
    long long Status(const std::string& name) const;

protected:
    // Hands `commands` to the driver and takes its answer. False when a command
    // was refused (the answer says why) or the driver could not be reached.
    virtual bool Send(const std::string& commands, std::string& answer) const = 0;

    static std::string Hex(std::uint32_t v);

    // The seed of the card's data, as the driver was started with it.
    std::uint32_t seed_ = 1;

    // The platform's port space for the card: none, it is reached through its
    // driver only.
    class NoPorts final : public PortSpace {
    public:
        bool In(std::uint16_t, std::uint8_t&) override { return false; }
        bool Out(std::uint16_t, std::uint8_t) override { return false; }
    };
    NoPorts ports_;
};

// The card of the Windows kernel-mode driver, with its world side at hand.
std::unique_ptr<DriverCardUnderTest> MakeWindowsDriverCard();

}  // namespace adccardtest
