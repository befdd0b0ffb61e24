// One control request through the card library (CADIO over the Windows device
// access) against a bare DeviceIoControl of the same request on the same handle,
// both to the simulated card's kernel-mode driver under Wine, in the same run.
// The ratio (target: at most 1.1) is what the library adds to a round trip to
// the driver.
//
// Google Benchmark is not built for Windows here, so this program times for
// itself: both requests in turn within one loop, each timed on its own, so that
// the machine's slow moments fall on both alike; the ratio is the median over
// repeated loops. It writes its figures in Google Benchmark's JSON form
// (--benchmark_out=FILE), as the Interleaved runs of bench-driver-ioctl, so one
// report takes both.

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "AdcControlCodes.h"
#include "CADIO.h"
#include "WindowsDeviceAccess.h"

namespace {

constexpr int kRepetitions = 5;
constexpr int kIterations = 2000;

// The device access CADIO gets: the Windows one, on a handle opened before, so
// the library's request and the bare one travel on the same handle (the driver
// grants the card to one open at a time).
class OnHandle final : public DeviceAccess {
public:
    OnHandle(WindowsDeviceAccess& access, Handle handle) : access_(&access), handle_(handle) {}

    bool FindDevice(const AdcGuid& cls, unsigned long index, char* path, std::size_t capacity) override
    {
        return access_->FindDevice(cls, index, path, capacity);
    }
    Handle Open(const char*) override { return handle_; }
    bool Control(Handle device, std::uint32_t code, const void* in, std::uint32_t inLength, void* out,
                 std::uint32_t outCapacity, std::uint32_t& returned) override
    {
        return access_->Control(device, code, in, inLength, out, outCapacity, returned);
    }
    bool Read(Handle device, void* buffer, std::uint32_t length, std::uint32_t& got) override
    {
        return access_->Read(device, buffer, length, got);
    }
    void Close(Handle) override {}

private:
    WindowsDeviceAccess* access_;
    Handle handle_;
};

double Seconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to, const LARGE_INTEGER& frequency)
{
    return double(to.QuadPart - from.QuadPart) / double(frequency.QuadPart);
}

struct Repetition {
    double bareNs, libraryNs;
    double Ratio() const { return libraryNs / bareNs; }
};

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string out;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--benchmark_out=", 16) == 0) out = argv[i] + 16;

    WindowsDeviceAccess access;
    char path[1024];
    DeviceAccess::Handle handle = nullptr;
    if (!access.FindDevice(kAdcCardInterface, 0, path, sizeof path) || !(handle = access.Open(path))) {
        std::printf(
            "bench-driver-ioctl-windows: not measured: no simulated card (adc-card-sim-install.exe "
            "install)\n");
        return 1;
    }
    OnHandle shared(access, handle);
    CADIO card(shared);
    HANDLE device = static_cast<HANDLE>(handle);

    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    std::vector<Repetition> runs;
    for (int r = 0; r < kRepetitions; ++r) {
        double bare = 0, library = 0;
        for (int i = 0; i < kIterations; ++i) {
            LARGE_INTEGER t0, t1, t2;
            unsigned char leds[2];
            DWORD bytes = 0;
            unsigned short value = 0;
            QueryPerformanceCounter(&t0);
            const BOOL ok =
                DeviceIoControl(device, AdcControl::ReadLED, nullptr, 0, leds, sizeof leds, &bytes, nullptr);
            QueryPerformanceCounter(&t1);
            const int status = card.AD_Read_LED(&value);
            QueryPerformanceCounter(&t2);
            if (!ok || status != 0) {
                std::printf("bench-driver-ioctl-windows: a request failed\n");
                access.Close(handle);
                return 1;
            }
            bare += Seconds(t0, t1, frequency);
            library += Seconds(t1, t2, frequency);
        }
        runs.push_back({bare * 1e9 / kIterations, library * 1e9 / kIterations});
        std::printf("Interleaved/repeat %d: bare %.0f ns, library %.0f ns, ratio %.3f\n", r,
                    runs.back().bareNs, runs.back().libraryNs, runs.back().Ratio());
    }
    access.Close(handle);

    std::vector<double> bare, library, ratio;
    for (const Repetition& r : runs) {
        bare.push_back(r.bareNs);
        library.push_back(r.libraryNs);
        ratio.push_back(r.Ratio());
    }
    const double medianRatio = Median(ratio);
    std::printf(
        "one control request through CADIO / a bare DeviceIoControl on the same handle, under Wine "
        "(median of interleaved runs): ratio %.3f (target <= 1.1)\n",
        medianRatio);

    if (!out.empty()) {
        std::FILE* f = std::fopen(out.c_str(), "w");
        if (!f) return 1;
        std::fprintf(
            f, "{\n  \"context\": {\"executable\": \"bench-driver-ioctl-windows\"},\n  \"benchmarks\": [\n");
        for (std::size_t i = 0; i < runs.size(); ++i)
            std::fprintf(
                f,
                "    {\"name\": \"Interleaved/repeats:%d\", \"run_name\": \"Interleaved\", \"run_type\": "
                "\"iteration\", \"repetition_index\": %zu, \"iterations\": %d, \"real_time\": %.1f, "
                "\"time_unit\": \"ns\", \"bare_ns\": %.1f, \"library_ns\": %.1f, \"ratio\": %.4f},\n",
                kRepetitions, i, kIterations, runs[i].bareNs + runs[i].libraryNs, runs[i].bareNs,
                runs[i].libraryNs, runs[i].Ratio());
        std::fprintf(
            f,
            "    {\"name\": \"Interleaved/repeats:%d_median\", \"run_name\": \"Interleaved\", \"run_type\": "
            "\"aggregate\", \"aggregate_name\": \"median\", \"iterations\": %d, \"real_time\": %.1f, "
            "\"time_unit\": \"ns\", \"bare_ns\": %.1f, \"library_ns\": %.1f, \"ratio\": %.4f}\n  ]\n}\n",
            kRepetitions, kRepetitions, Median(bare) + Median(library), Median(bare), Median(library),
            medianRatio);
        std::fclose(f);
    }
    return 0;
}
