// The card under test as an unchanged application meets it: adc-card-driverd
// serves the card model as a device file, and the facade reaches it through the
// Linux device access, the kernel and FUSE. The world side goes through the
// driver's control file.

#include <sys/wait.h>

#include "DriverCardUnderTest.h"
#include "DriverProcess.h"
#include "LinuxDeviceAccess.h"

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

class KernelDriverCardUnderTest final : public DriverCardUnderTest {
public:
    KernelDriverCardUnderTest()
        : driver_(DriverOptions()), access_(driver_.Root().c_str()), platform_(access_, ports_)
    {
        seed_ = kSeed;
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

private:
    bool Send(const std::string& commands, std::string& answer) const override
    {
        return driver_.World(commands, &answer);
    }

    DriverProcess driver_;
    LinuxDeviceAccess access_;
    AdcPlatform platform_;
};

}  // namespace

std::unique_ptr<CardUnderTest> MakeKernelDriverWdmCard()
{
    return std::make_unique<KernelDriverCardUnderTest>();
}

}  // namespace adccardtest
