// The card under test as a Windows application meets it: adc-card-sim.sys, the
// card model as a kernel-mode driver, installed for the test run (CTest's fixture
// runs adc-card-sim-install.exe), and the facade reaching it through the setup
// API and the file API of WindowsDeviceAccess. The world side goes through the
// driver's control device. One card serves every test program of the run, so a
// test takes it alone (a named mutex, across processes) and resets it first.

#include <windows.h>

#include "CardClock.h"
#include "CardSimNames.h"
#include "DriverCardUnderTest.h"
#include "WindowsDeviceAccess.h"

namespace adccardtest {
namespace {

// Longer than any one test holds the card.
constexpr DWORD kTurnTimeoutMs = 120000;

class WindowsDriverCardUnderTest final : public DriverCardUnderTest {
public:
    WindowsDriverCardUnderTest() : platform_(access_, ports_)
    {
        turn_ = CreateMutexA(nullptr, FALSE, "adc-card-sim-tests");
        const DWORD waited = turn_ ? WaitForSingleObject(turn_, kTurnTimeoutMs) : WAIT_FAILED;
        // An abandoned turn is one whose test died with the card: the reset below
        // clears whatever it left.
        owns_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
        if (!owns_) {
            ADD_FAILURE() << "the card was not free within " << kTurnTimeoutMs / 1000 << " s";
            why_ = "the card was not free";
            return;
        }
        std::string answer;
        if (!Send("reset", answer)) {
            why_ = "the simulated card's driver is not installed (adc-card-sim-install.exe install)";
            return;
        }
        seed_ = static_cast<std::uint32_t>(Status("seed"));
    }
    ~WindowsDriverCardUnderTest() override
    {
        if (owns_) ReleaseMutex(turn_);
        if (turn_) CloseHandle(turn_);
    }

    std::string Unavailable() const override { return why_; }

    AdcPlatform& Platform() override { return platform_; }

    // The driver keeps time by the performance counter, read as it reads it.
    std::uint64_t NowUs() const override
    {
        LARGE_INTEGER count, frequency;
        QueryPerformanceCounter(&count);
        QueryPerformanceFrequency(&frequency);
        return adccard::CounterToUs(static_cast<std::uint64_t>(count.QuadPart),
                                    static_cast<std::uint64_t>(frequency.QuadPart));
    }

private:
    bool Send(const std::string& commands, std::string& answer) const override
    {
        answer.clear();
        HANDLE control = CreateFileA(ADC_CARD_SIM_CONTROL_PATH, GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (control == INVALID_HANDLE_VALUE) {
            answer = "cannot open " ADC_CARD_SIM_CONTROL_PATH;
            return false;
        }
        DWORD written = 0;
        const bool ok =
            WriteFile(control, commands.data(), static_cast<DWORD>(commands.size()), &written, nullptr) &&
            written == commands.size();
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(control, buffer, sizeof buffer, &got, nullptr) && got > 0) answer.append(buffer, got);
        CloseHandle(control);
        return ok;
    }

    HANDLE turn_ = nullptr;
    bool owns_ = false;
    std::string why_;
    WindowsDeviceAccess access_;
    AdcPlatform platform_;
};

}  // namespace

std::unique_ptr<DriverCardUnderTest> MakeWindowsDriverCard()
{
    return std::make_unique<WindowsDriverCardUnderTest>();
}

std::unique_ptr<CardUnderTest> MakeWindowsDriverWdmCard() { return MakeWindowsDriverCard(); }

}  // namespace adccardtest
