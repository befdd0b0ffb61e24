// One control request through the card library (CADIO over the Linux device
// access) against a bare ioctl of the same request on the same device file, both
// to adc-card-driverd running as a child process in the same run. Prints the
// ratio (target: at most 1.1): what the library adds to the
// kernel's round trip to the driver.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "AdcControlCodes.h"
#include "AdcDriverContract.h"
#include "CADIO.h"
#include "DriverProcess.h"
#include "InterleavedRatio.h"
#include "LinuxDeviceAccess.h"

namespace {

adccard::DriverProcess* driver = nullptr;

void BareIoctl(benchmark::State& state)
{
    const int fd = ::open(driver->DevicePath().c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        state.SkipWithError("cannot open the device file");
        return;
    }
    for (auto _ : state) {
        adc_control_request r{};
        r.code = AdcControl::ReadLED;
        r.out_length = 2;
        if (::ioctl(fd, ADC_IOCTL_CONTROL, &r) != 0) state.SkipWithError("ioctl failed");
        benchmark::DoNotOptimize(r);
    }
    ::close(fd);
}

void LibraryRequest(benchmark::State& state)
{
    LinuxDeviceAccess access(driver->Root().c_str());
    CADIO card(access);
    unsigned short leds = 0;
    for (auto _ : state) {
        if (card.AD_Read_LED(&leds) != 0) state.SkipWithError("AD_Read_LED failed");
        benchmark::DoNotOptimize(leds);
    }
}

// Both requests in turn within one loop, each timed on its own, so that the
// machine's slow moments (the driver is another process, and the machine is
// shared) fall on both alike. The ratio comes from these sums.
// The card is granted to one open file at a time, so the bare requests go to the
// library's own open file, found among the process's descriptors.
int OpenFileOf(const std::string& path)
{
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        if (std::filesystem::read_symlink(e.path(), ec) == path)
            return std::stoi(e.path().filename().string());
    }
    return -1;
}

void Interleaved(benchmark::State& state)
{
    LinuxDeviceAccess access(driver->Root().c_str());
    CADIO card(access);
    const int fd = OpenFileOf(driver->DevicePath());
    if (fd < 0) {
        state.SkipWithError("the library could not open the device file");
        return;
    }
    unsigned short leds = 0;
    double bare = 0, library = 0;
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        adc_control_request r{};
        r.code = AdcControl::ReadLED;
        r.out_length = 2;
        if (::ioctl(fd, ADC_IOCTL_CONTROL, &r) != 0) state.SkipWithError("ioctl failed");
        benchmark::DoNotOptimize(r);
        const auto t1 = Clock::now();
        if (card.AD_Read_LED(&leds) != 0) state.SkipWithError("AD_Read_LED failed");
        benchmark::DoNotOptimize(leds);
        const auto t2 = Clock::now();
        bare += std::chrono::duration<double, std::nano>(t1 - t0).count();
        library += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    SetInterleavedCounters(state, "library_ns", library, "bare_ns", bare);
}

BENCHMARK(BareIoctl);
BENCHMARK(LibraryRequest);
BENCHMARK(Interleaved)->Repetitions(5);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    adccard::DriverProcess::Options options;
    options.commands = {"keep-log off"};
    adccard::DriverProcess process(options);
    if (!process.Running()) {
        std::printf("bench-driver-ioctl: not measured: %s\n", process.Why().c_str());
        return process.Unavailable() ? 0 : 1;
    }
    driver = &process;

    return RunAndPrintMedianRatio("one control request through CADIO / a bare ioctl on the same device file",
                                  1.1);
}
