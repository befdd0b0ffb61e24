// The card under test as an unchanged application meets it: adc-card-driverd
// serves the card model as a device file, and the facade reaches it through the
// Linux device access, the kernel and FUSE. The world side goes through the
// driver's control file.

#include <sys/wait.h>

#include <cstdio>
#include <sstream>

#include "AdcControlCodes.h"
#include "CardUnderTest.h"
#include "DriverProcess.h"
#include "LinuxDeviceAccess.h"
#include "PortSpace.h"

namespace adccardtest {
namespace {

using adccard::DriverProcess;

constexpr std::uint32_t kSeed = 7;

DriverProcess::Options DriverOptions()
{
    DriverProcess::Options o;
    o.seed = kSeed;
    return o;
}

class KernelDriverCardUnderTest final : public CardUnderTest {
public:
    KernelDriverCardUnderTest()
        : driver_(DriverOptions()), access_(driver_.Root().c_str()), platform_(access_, ports_)
    {
        if (!driver_.Unavailable() && !driver_.Running()) ADD_FAILURE() << driver_.Why();
    }
    // Under the sanitizers a clean exit also says the driver ended without a leak.
    ~KernelDriverCardUnderTest() override
    {
        if (!driver_.Running()) return;
        const int status = driver_.Stop();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            ADD_FAILURE() << "the driver ended with status " << status;
    }

    std::string Unavailable() const override { return driver_.Unavailable() ? driver_.Why() : std::string{}; }

    AdcPlatform& Platform() override { return platform_; }
    int CardType() const override { return 303; }

    void SetTemperature(TemperatureSensor sensor, double celsius) override
    {
        const char* kind = sensor == TemperatureSensor::Pt100        ? "pt100"
                           : sensor == TemperatureSensor::AnalogChip ? "analog"
                                                                     : "tsic";
        char line[96];
        std::snprintf(line, sizeof line, "sensor %s\ntemperature %.17g", kind, celsius);
        World(line);
    }
    void SetRawTemperature(std::uint32_t word) override { World("raw-temperature " + Hex(word)); }
    void CorruptParity() override { World("corrupt-parity on"); }
    void AnswerTemperatureBytes(std::uint32_t bytes) override { AnswerBytes(AdcControl::RefTemRead, bytes); }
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
    void RefuseRequest(unsigned n) override { World("refuse " + std::to_string(n)); }
    void Unplug() override { World("absent"); }

    std::vector<std::string> Requests() const override { return driver_.Log(); }
    void ForgetRequests() override { World("clear-log"); }
    std::uint16_t Leds() const override { return static_cast<std::uint16_t>(driver_.Status("leds")); }
    std::uint32_t Relays() const override { return static_cast<std::uint32_t>(driver_.Status("relays")); }
    std::uint8_t SwitchSetting() const override
    {
        return static_cast<std::uint8_t>(driver_.Status("switch-setting"));
    }
    std::uint32_t Acquisitions() const override
    {
        return static_cast<std::uint32_t>(driver_.Status("acquisitions"));
    }
    void ExpectedPoint(std::uint32_t i, std::uint32_t accumulations, std::uint32_t& w1,
                       std::uint32_t& w2) const override
    {
        WdmCardModel::Point(kSeed, i, accumulations, w1, w2);
    }

    unsigned DevicesOpened() const override { return static_cast<unsigned>(driver_.Status("opens")); }
    unsigned DevicesOpen() const override { return static_cast<unsigned>(driver_.Status("open")); }
    // The kernel keeps descriptors apart: a close of a closed one, or a request
    // on it, never reaches a driver, so there is nothing to count here.
    unsigned HandleMisuses() const override { return 0; }

private:
    static std::string Hex(std::uint32_t v)
    {
        char s[16];
        std::snprintf(s, sizeof s, "0x%x", unsigned(v));
        return s;
    }

    void World(const std::string& commands)
    {
        std::string answer;
        if (!driver_.World(commands, &answer)) ADD_FAILURE() << commands << ": " << answer;
    }

    class NoPorts final : public PortSpace {
    public:
        bool In(std::uint16_t, std::uint8_t&) override { return false; }
        bool Out(std::uint16_t, std::uint8_t) override { return false; }
    };

    DriverProcess driver_;
    LinuxDeviceAccess access_;
    NoPorts ports_;
    AdcPlatform platform_;
};

}  // namespace

std::unique_ptr<CardUnderTest> MakeKernelDriverWdmCard()
{
    return std::make_unique<KernelDriverCardUnderTest>();
}

}  // namespace adccardtest
