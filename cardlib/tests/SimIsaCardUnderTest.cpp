// The ISA register card as a card under test, for the facade stories whose rules
// it shares with the WDM card. Its port accesses are told in the same words as
// the WDM card's requests ("latch temperature 1", "poll state", ...).

#include <cstdio>

#include "CardUnderTest.h"
#include "IsaCardModel.h"
#include "SimPortSpace.h"
#include "SimWdmCard.h"

namespace adccardtest {
namespace {

// Puts the facade over a simulated ISA card and answers the stories' questions from that card's
// model and the port log. Temperatures are encoded by a WDM card model used only as a converter,
// kept as a word and a byte count, and handed to the card whenever either changes. The facade's
// port accesses land in the log, which is later folded into one text per card operation. A second
// simulated WDM card supplies the driver the platform needs and the counts of opened devices.
class SimIsaCardUnderTest final : public CardUnderTest {
public:
    SimIsaCardUnderTest()
    {
        // The stories pass port base 0 or 0x300; the card answers at both.
        ports_.Attach(card_, 0, IsaCardModel::kRegisters);
        // Both ranges lead to the same card model, so its state does not depend on the base a
        // story picks.
        ports_.Attach(card_, 0x300, IsaCardModel::kRegisters);
        // Requests() is built from the log alone and would stay empty without this.
        ports_.SetLogging(true);
    }

    AdcPlatform& Platform() override { return platform_; }
    int CardType() const override { return 302; }

    void SetTemperature(TemperatureSensor sensor, double celsius) override
    {
        converter_.SetSensor(sensor);
        converter_.SetTemperature(celsius);
        SetRawTemperature(converter_.RawTemperature());
    }
    void SetRawTemperature(std::uint32_t word) override
    {
        word_ = word;
        Present();
    }
    // The word is encoded anew from the converter's sensor and temperature, so it replaces one set
    // directly through SetRawTemperature.
    void CorruptParity() override
    {
        converter_.CorruptParity(true);
        SetRawTemperature(converter_.RawTemperature());
    }
    // The word and the byte count are stored apart and combined in Present(), so a story may set
    // them in either order.
    void AnswerTemperatureBytes(std::uint32_t bytes) override
    {
        bytes_ = bytes;
        Present();
    }
    // The facade's switch, key and power monitor members reach no port on this card, so there is
    // nothing to preset.
    void SetSwitchStatus(std::uint8_t) override {}
    void SetKey(std::uint8_t) override {}
    void SetPwrMon(std::uint8_t) override {}
    void CompleteAfterPolls(unsigned polls) override { card_.SetStateReadsUntilOver(polls); }
    // With a count of 0 polling does not end the acquisition; FireAcquisition() does.
    void HoldAcquisitions() override { card_.SetStateReadsUntilOver(0); }
    void FireAcquisition() override { card_.EndAcquisition(); }
    void SetDurationUs(std::uint64_t us) override { card_.SetDurationUs(us); }
    std::uint64_t EndedAtUs() const override { return card_.EndedAt(); }
    // Counts single port accesses from 1, not the grouped operations of Requests(), while the port
    // space numbers them from 0 over its whole life. After 40 accesses, n = 3 refuses access 42; n
    // must be at least 1.
    void RefuseRequest(unsigned n) override { ports_.RefuseAccess(ports_.AccessCount() + n - 1); }
    void Unplug() override { ports_.Detach(card_); }

    std::vector<std::string> Requests() const override;
    void ForgetRequests() override { ports_.ClearLog(); }
    std::uint16_t Leds() const override { return card_.Leds(); }
    std::uint32_t Relays() const override { return 0; }
    std::uint8_t SwitchSetting() const override { return 0; }
    std::uint32_t Acquisitions() const override { return card_.Acquisitions(); }
    // Each accumulation adds the same sample, so the sum is a plain product: 10 accumulations give
    // ten times the sample. The card must run with the same seed.
    void ExpectedPoint(std::uint32_t i, std::uint32_t accumulations, std::uint32_t& w1,
                       std::uint32_t& w2) const override
    {
        w1 = accumulations * IsaCardModel::Sample(kSeed, 0, i);
        w2 = accumulations * IsaCardModel::Sample(kSeed, 1, i);
    }

    unsigned DevicesOpened() const override { return wdm_.Driver().Opens(); }
    unsigned DevicesOpen() const override { return wdm_.Driver().OpenHandles(); }
    unsigned HandleMisuses() const override { return wdm_.Driver().Misuses(); }

private:
    static constexpr std::uint32_t kSeed = 7;

    // The converter delivers the low `bytes_` bytes of its 16-bit word.
    void Present()
    {
        // With one byte 0x1234 arrives as 0x34, with none as 0; counts above 2 give the full word.
        const std::uint32_t mask = bytes_ >= 2 ? 0xFFFF : bytes_ == 1 ? 0xFF : 0;
        card_.SetTemperatureWord(static_cast<std::uint16_t>(word_ & mask));
    }

    // The platform is built from the driver and the port space, so both must be declared before
    // it.
    SimWdmCard wdm_{kSeed};
    WdmCardModel converter_{kSeed};
    SimPortSpace ports_;
    IsaCardModel card_{kSeed};
    AdcPlatform platform_{wdm_.Driver(), ports_};
    std::uint32_t word_ = 0;
    std::uint32_t bytes_ = 2;
};

// Groups the register accesses into the card operations they make up.
std::vector<std::string> SimIsaCardUnderTest::Requests() const
{
    std::vector<std::string> out;
    const auto& log = ports_.Log();
    std::size_t i = 0;
    // Takes the base off again, so that port 0x305 and port 5 both count as register 5.
    auto reg = [&](std::size_t k) {
        const unsigned port = log[k].port;
        return port >= 0x300 ? port - 0x300 : port;
    };
    while (i < log.size()) {
        const auto& a = log[i];
        const unsigned r = reg(i);
        // Width of the operation that starts here, and its text.
        std::size_t width = 1;
        char text[64];
        // Joins n consecutive log entries, low byte first: 0xE9 then 0x03 give 1001. It stops at
        // the end of the log, since a refusal can cut a register write short.
        auto value = [&](std::size_t n) {
            std::uint32_t v = 0;
            for (std::size_t k = 0; k < n && i + k < log.size(); ++k)
                v |= std::uint32_t{log[i + k].value} << (8 * k);
            return v;
        };
        if (a.write) {
            switch (r) {
            case 0:
                std::snprintf(text, sizeof text, "%s",
                              a.value == 1   ? "start"
                              : a.value == 0 ? "stop"
                                             : "reset");
                break;
            case 1:
                std::snprintf(text, sizeof text, "%s", a.value ? "trigger set" : "trigger clear");
                break;
            case 3:
                width = 2;
                // The register holds one more than the length told here: 1001 reads as "sample
                // length 1000".
                std::snprintf(text, sizeof text, "sample length %u", value(2) - 1);
                break;
            case 5:
                width = 2;
                std::snprintf(text, sizeof text, "accumulation count %u", value(2));
                break;
            case 7:
                width = 3;
                std::snprintf(text, sizeof text, "sync divider %u", value(3));
                break;
            case 10:
                std::snprintf(text, sizeof text, "%s", a.value ? "temperature on" : "temperature off");
                break;
            case 12:
                width = 2;
                std::snprintf(text, sizeof text, "accumulator address %u", value(2));
                break;
            case 14:
                std::snprintf(text, sizeof text, "refresh time %u", unsigned(a.value));
                break;
            case 15:
                std::snprintf(text, sizeof text, "latch temperature %u", unsigned(a.value));
                break;
            case 26:
                std::snprintf(text, sizeof text, "write LEDs %u", unsigned(a.value));
                break;
            default:
                std::snprintf(text, sizeof text, "write register %u = %u", r, unsigned(a.value));
                break;
            }
        } else {
            switch (r) {
            case 11:
                std::snprintf(text, sizeof text, "poll state");
                break;
            case 24:
                width = 2;
                std::snprintf(text, sizeof text, "read temperature");
                break;
            default:
                std::snprintf(text, sizeof text, "read register %u", r);
                break;
            }
        }
        // A point read (address, then eight data registers) counts as 8 bytes of data.
        if (a.write && r == 12 && i + 10 <= log.size()) {
            std::size_t points = 0;
            std::size_t k = i;
            // A point is ten entries: two address writes, then eight reads. The check on the third
            // entry tells it from address writes followed by other writes. Points in a row become
            // one text, so 200 points, 2000 accesses, read as "read data 1600 bytes"; an
            // incomplete last point is left out and told register by register.
            while (k + 10 <= log.size() && log[k].write && reg(k) == 12 && !log[k + 2].write) {
                k += 10;
                ++points;
            }
            if (points > 0) {
                width = k - i;
                std::snprintf(text, sizeof text, "read data %zu bytes", 8 * points);
            }
        }
        // A sequence cut off after its first byte has fewer entries than its full width; without
        // this the next loop would read past the log.
        width = std::min(width, log.size() - i);
        bool refused = false;
        // One refused access marks the whole operation, whichever of its bytes it hit.
        for (std::size_t k = i; k < i + width; ++k) refused = refused || log[k].refused;
        out.push_back(std::string(text) + (refused ? " (refused)" : ""));
        i += width;
    }
    return out;
}

}  // namespace

std::unique_ptr<CardUnderTest> MakeSimIsaCard() { return std::make_unique<SimIsaCardUnderTest>(); }

}  // namespace adccardtest
