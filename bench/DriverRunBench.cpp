// Runs through adc-card-driverd (a child process, as a user's driver is):
//  - a run of 1000 short acquisitions (128 points, 1 accumulation, the card ending
//    at once) through the card session's run (AcquisitionRun, its calls on the
//    session's card thread), against the same system calls (control requests and
//    reads) made bare on the same device file; target 1.1;
//  - one read(2) of an acquisition of 16300 points (130,400 bytes) from the
//    driver's device file, against the same read of the same bytes served from
//    memory by a minimal libfuse handler, started beside it in the same run and
//    opened the same way (direct I/O); target 1.2.

#define FUSE_USE_VERSION 35
#include <fuse_lowlevel.h>

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "AcquisitionRun.h"
#include "AdcControlCodes.h"
#include "AdcDriverContract.h"
#include "AdcPlatform.h"
#include "CADC.h"
#include "CardKind.h"
#include "CardSession.h"
#include "DriverProcess.h"
#include "HardwarePortSpace.h"
#include "InterleavedRatio.h"
#include "LinuxDeviceAccess.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRun = 1000;
constexpr std::uint32_t kShort = 128;
constexpr std::size_t kLongBytes = 16300 * 8;

adccard::DriverProcess* driver = nullptr;
std::string minimalFile;

double Ns(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double, std::nano>(b - a).count();
}

// ---- the minimal libfuse handler: one file of kLongBytes, served from memory

std::vector<char> served(kLongBytes);
constexpr fuse_ino_t kFileIno = 2;

void FillStat(fuse_ino_t ino, struct stat& st)
{
    st = {};
    st.st_ino = ino;
    st.st_mode = ino == kFileIno ? S_IFREG | 0444 : S_IFDIR | 0555;
    st.st_nlink = 1;
    st.st_size = ino == kFileIno ? off_t(kLongBytes) : 0;
}

void Lookup(fuse_req_t req, fuse_ino_t parent, const char* name)
{
    if (parent != FUSE_ROOT_ID || std::strcmp(name, "data") != 0) {
        fuse_reply_err(req, ENOENT);
        return;
    }
    fuse_entry_param e{};
    e.ino = kFileIno;
    FillStat(kFileIno, e.attr);
    fuse_reply_entry(req, &e);
}

void Getattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info*)
{
    struct stat st;
    FillStat(ino, st);
    fuse_reply_attr(req, &st, 0);
}

void Open(fuse_req_t req, fuse_ino_t, fuse_file_info* fi)
{
    fi->direct_io = 1;
    fuse_reply_open(req, fi);
}

void Read(fuse_req_t req, fuse_ino_t, size_t size, off_t off, fuse_file_info*)
{
    const std::size_t at = std::min<std::size_t>(std::size_t(off < 0 ? 0 : off), kLongBytes);
    fuse_reply_buf(req, served.data() + at, std::min(size, kLongBytes - at));
}

// Serves `dir` until a signal; the child stops with its parent.
[[noreturn]] void ServeMinimal(const std::string& dir)
{
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    for (std::size_t i = 0; i < kLongBytes; ++i) served[i] = char(i * 131u);
    fuse_lowlevel_ops ops{};
    ops.lookup = Lookup;
    ops.getattr = Getattr;
    ops.open = Open;
    ops.read = Read;
    char a0[] = "bench-minimal-fuse", a1[] = "-o", a2[] = "auto_unmount,fsname=bench-minimal-fuse";
    char* argv[] = {a0, a1, a2};
    fuse_args args = FUSE_ARGS_INIT(3, argv);
    fuse_session* se = fuse_session_new(&args, &ops, sizeof ops, nullptr);
    if (!se || fuse_set_signal_handlers(se) != 0 || fuse_session_mount(se, dir.c_str()) != 0) ::_exit(1);
    fuse_session_loop(se);
    fuse_session_unmount(se);
    fuse_remove_signal_handlers(se);
    fuse_session_destroy(se);
    ::_exit(0);
}

class MinimalFuse {
public:
    MinimalFuse()
    {
        char name[] = "/tmp/bench-minimal-fuse-XXXXXX";
        if (!::mkdtemp(name)) return;
        dir_ = name;
        pid_ = ::fork();
        if (pid_ == 0) ServeMinimal(dir_);
        struct stat st;
        for (int i = 0; i < 1000; ++i) {
            if (::stat((dir_ + "/data").c_str(), &st) == 0 && st.st_size == off_t(kLongBytes)) {
                serving_ = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~MinimalFuse()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        // A handler that could not unmount leaves it to us.
        if (!dir_.empty() && ::rmdir(dir_.c_str()) != 0) {
            ::umount2(dir_.c_str(), MNT_DETACH);
            ::rmdir(dir_.c_str());
        }
    }
    bool Serving() const { return serving_; }
    std::string File() const { return dir_ + "/data"; }

private:
    std::string dir_;
    pid_t pid_ = -1;
    bool serving_ = false;
};

// ---- the driver

// The card is granted to one open file at a time: the bare calls go to the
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

bool Request(int fd, std::uint32_t code, std::uint32_t in, std::uint32_t inBytes, std::uint32_t outBytes)
{
    adc_control_request r{};
    r.code = code;
    r.in_length = inBytes;
    for (std::uint32_t i = 0; i < inBytes; ++i) r.in[i] = std::uint8_t(in >> (8 * i));
    r.out_length = outBytes;
    const bool ok = ::ioctl(fd, ADC_IOCTL_CONTROL, &r) == 0;
    benchmark::DoNotOptimize(r);
    return ok && (outBytes == 0 || r.returned > 0);
}

// The system calls the session makes for one acquisition, made bare.
bool BareAcquisition(int fd, void* buffer)
{
    using namespace AdcControl;
    return Request(fd, TrigSelClear, 0, 0, 0) && Request(fd, SetSamLength, kShort, 4, 0) &&
           Request(fd, SetAccCount, 0, 4, 0) && Request(fd, SamStart, 0, 0, 0) &&
           Request(fd, ReadAccState, 0, 0, AccStateBytes) &&
           ::read(fd, buffer, kShort * 8) == ssize_t(kShort * 8) && Request(fd, SamStop, 0, 0, 0) &&
           Request(fd, RefAdcLoad, 1, 1, 0) && Request(fd, RefTemRead, 0, 0, 4);
}

class Discard final : public adccard::RunSink {
public:
    bool Take(const adccard::Acquisition&, std::string&) override { return true; }
};

struct Card {
    Card() : access(driver->Root().c_str()), platform(access, ports), adc(platform) {}
    LinuxDeviceAccess access;
    HardwarePortSpace ports;
    AdcPlatform platform;
    CADC adc;
};

void RunInterleaved(benchmark::State& state)
{
    adccard::CardSession session(adccard::ParseCardSpec("dir:" + driver->Root()));
    adccard::RunPlan plan;
    plan.settings = {kShort, 1, 0};
    plan.count = 10;
    // In turns of ten acquisitions each way, so that the machine's slow moments
    // fall on both alike.
    adccard::AcquisitionRun turn(session, plan);
    Discard sink;
    if (turn.Run(sink).done != 10) {
        state.SkipWithError("the session's first run failed");
        return;
    }
    const int fd = OpenFileOf(driver->DevicePath());
    if (fd < 0) {
        state.SkipWithError("the session has no open device file");
        return;
    }
    std::vector<std::uint64_t> buffer(kShort);
    double runNs = 0, bareNs = 0;
    for (auto _ : state) {
        for (int k = 0; k < kRun / 10; ++k) {
            const auto t0 = Clock::now();
            for (int i = 0; i < 10; ++i)
                if (!BareAcquisition(fd, buffer.data())) state.SkipWithError("a bare acquisition failed");
            const auto t1 = Clock::now();
            if (turn.Run(sink).done != 10) state.SkipWithError("the run ended early");
            const auto t2 = Clock::now();
            bareNs += Ns(t0, t1);
            runNs += Ns(t1, t2);
        }
    }
    SetInterleavedCounters(state, "run_ns", runNs, "bare_ns", bareNs);
}

void ReadInterleaved(benchmark::State& state)
{
    MinimalFuse minimal;
    if (!minimal.Serving()) {
        state.SkipWithError("the minimal libfuse handler does not serve");
        return;
    }
    const int other = ::open(minimal.File().c_str(), O_RDONLY | O_CLOEXEC);
    Card card;
    const bool acquired = card.adc.ADConfig(0, 0, kAdcWdmCard) == 0 &&
                          card.adc.ADStart(0, 16300, 1, 0, kAdcWdmCard) == 0 && card.adc.IsAcqOver() == 1;
    const int fd = OpenFileOf(driver->DevicePath());
    if (other < 0 || !acquired || fd < 0) {
        state.SkipWithError("no acquisition of 16300 points to read");
        if (other >= 0) ::close(other);
        return;
    }
    // One buffer for both, so that both reads pin the same pages.
    std::vector<std::uint64_t> buffer(16300);
    double deviceNs = 0, minimalNs = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (::pread(other, buffer.data(), kLongBytes, 0) != ssize_t(kLongBytes))
            state.SkipWithError("minimal read");
        const auto t1 = Clock::now();
        if (::read(fd, buffer.data(), kLongBytes) != ssize_t(kLongBytes)) state.SkipWithError("device read");
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(buffer.data());
        minimalNs += Ns(t0, t1);
        deviceNs += Ns(t1, t2);
    }
    ::close(other);
    SetInterleavedCounters(state, "device_ns", deviceNs, "minimal_ns", minimalNs);
}

BENCHMARK(RunInterleaved)->Iterations(1)->Repetitions(5);
BENCHMARK(ReadInterleaved)->Repetitions(5);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    adccard::DriverProcess::Options options;
    options.commands = {"keep-log off", "complete-after 0"};
    adccard::DriverProcess process(options);
    if (!process.Running()) {
        std::printf("bench-driver-run: not measured: %s\n", process.Why().c_str());
        return process.Unavailable() ? 0 : 1;
    }
    driver = &process;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
