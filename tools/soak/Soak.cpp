// adc-soak: many acquisition cycles on every simulated card, watching what the
// process holds. A cycle is start, poll until over, read the data, read the
// temperature, stop; every result code is checked, and every cycle's data must
// equal the first cycle's (the cards' data are deterministic). Memory (VmRSS,
// VmHWM), open file descriptors and mounts are sampled after a warm-up cycle and
// at the end; growth beyond the bound, a descriptor or a mount left behind, or
// one wrong cycle fails the run.

#include "Soak.h"

#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "AdcPlatform.h"
#include "CADC.h"
#include "DriverProcess.h"
#include "IsaCardModel.h"
#include "LegacyCardModel.h"
#include "LinuxDeviceAccess.h"
#include "SimPortSpace.h"
#include "SimWdmCard.h"

namespace adctools {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kSeed = 11;
// SoakPortCard attaches both models to one port space, so the windows must not overlap: 0x280 -
// 0x240 leaves 64 ports for the isa card.
constexpr int kIsaBase = 0x240, kLegacyBase = 0x280;
// The cards are set to finish after about one poll, so this bound only turns an acquisition that
// hangs into a failed cycle.
constexpr int kMaxPolls = 1000;

// Takes the line that starts with `key` directly followed by a colon, so a longer name with the
// same beginning does not match. From "VmRSS:   5120 kB" strtol skips the blanks, stops at the
// unit and gives 5120. Without a matching line the answer is -1.
long StatusKiB(const std::string& status, const char* key)
{
    std::istringstream in(status);
    std::string line;
    const std::size_t n = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':')
            return std::strtol(line.c_str() + n + 1, nullptr, 10);
    return -1;
}

// Names starting with a dot are skipped, which drops "." and ".."; the entries of a /proc fd
// directory are plain numbers and all count. -1 means the directory could not be opened.
int CountEntries(const std::string& dir)
{
    DIR* d = ::opendir(dir.c_str());
    if (!d) return -1;
    int n = 0;
    while (const dirent* e = ::readdir(d))
        if (e->d_name[0] != '.') ++n;
    ::closedir(d);
    return n;
}

}  // namespace

int MountsUnder(const std::string& root)
{
    // Field 5 of a mountinfo line is the mount point.
    std::ifstream in("/proc/self/mountinfo");
    // -1 and not 0, so that SoakDriver, which accepts only 0, fails when the mount table cannot be
    // read.
    if (!in) return -1;
    int n = 0;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string f, point;
        for (int i = 0; i < 5 && fields >> f; ++i) point = f;
        if (point.compare(0, root.size(), root) == 0) ++n;
    }
    return n;
}

// Meant for comparing two samples of one process: the status stream is still open while the
// descriptors are counted, in each sample of this process alike, so it cancels out.
ProcessSample SampleProcess(int pid)
{
    const std::string proc = pid > 0 ? "/proc/" + std::to_string(pid) : std::string("/proc/self");
    ProcessSample s;
    std::ifstream in(proc + "/status");
    std::stringstream text;
    text << in.rdbuf();
    s.rssKiB = StatusKiB(text.str(), "VmRSS");
    s.hwmKiB = StatusKiB(text.str(), "VmHWM");
    // The directory stream counts itself among the open descriptors.
    s.fds = CountEntries(proc + "/fd");
    if (pid <= 0 && s.fds > 0) --s.fds;
    return s;
}

namespace {

// One card under the soak: a facade on it and how to start an acquisition.
struct SoakCard {
    const char* name;
    // Held by reference, so the facade must live until the soak returns; the callers keep it in a
    // local.
    CADC& adc;
    int type;
    int port;
    adc_long length;
    adc_long accumulations;
    int tempKind;
};

// Keeps the first reason only, so that a later failure cannot hide the one that came before it.
struct Verdict {
    bool ok = true;
    std::string why;
    void Fail(const std::string& w)
    {
        if (ok) why = w;
        ok = false;
    }
};

// Returns an empty string for a good cycle, otherwise the reason. It leaves at the first wrong
// answer without stopping the card, so the caller must not run another cycle after a failure. Both
// vectors need card.length elements beforehand.
std::string Cycle(SoakCard& card, std::vector<adc_ulong>& d1, std::vector<adc_ulong>& d2)
{
    if (int r = card.adc.ADStart(0, card.length, card.accumulations, card.port, card.type); r != 0)
        return "ADStart answered " + std::to_string(r);
    int polls = 0;
    // Only 1 counts as over; any other answer, an error code included, is polled again until the
    // bound.
    while (card.adc.IsAcqOver() != 1)
        if (++polls == kMaxPolls) return "the acquisition never ended";
    if (int r = card.adc.DataRead(d1.data(), d2.data()); r != 0)
        return "DataRead answered " + std::to_string(r);
    float tem = 0;
    if (int r = card.adc.ReadTem(tem, card.tempKind); r != 0) return "ReadTem answered " + std::to_string(r);
    if (int r = card.adc.ADStop(); r != 0) return "ADStop answered " + std::to_string(r);
    return {};
}

// VmHWM is the peak, so it also shows a burst that was freed before the second sample. Growth
// equal to the bound passes: with 1024, going from 5000 to 6024 KiB holds and 6025 fails.
// Descriptors have no allowance, and fewer than before fails as well.
void Report(const char* what, const ProcessSample& a, const ProcessSample& b, long boundKiB, Verdict& v)
{
    std::printf("  %-8s VmRSS %ld -> %ld KiB (%+ld), VmHWM %ld -> %ld KiB (%+ld), fds %d -> %d\n", what,
                a.rssKiB, b.rssKiB, b.rssKiB - a.rssKiB, a.hwmKiB, b.hwmKiB, b.hwmKiB - a.hwmKiB, a.fds,
                b.fds);
    if (b.rssKiB - a.rssKiB > boundKiB)
        v.Fail(std::string(what) + ": VmRSS grew by more than " + std::to_string(boundKiB) + " KiB");
    if (b.hwmKiB - a.hwmKiB > boundKiB)
        v.Fail(std::string(what) + ": VmHWM grew by more than " + std::to_string(boundKiB) + " KiB");
    if (b.fds != a.fds) v.Fail(std::string(what) + ": file descriptors left behind");
}

// Runs `cycles` cycles on one card; `peer` is a process serving the card, whose
// memory and descriptors are watched too.
bool Soak(SoakCard card, std::uint64_t cycles, long boundKiB, int peer = 0)
{
    std::printf("%s: %llu acquisition cycles of %ld points x %ld\n", card.name,
                static_cast<unsigned long long>(cycles), static_cast<long>(card.length),
                static_cast<long>(card.accumulations));
    Verdict v;
    const std::size_t points = static_cast<std::size_t>(card.length > 0 ? card.length : 1);
    std::vector<adc_ulong> d1(points), d2(points), first1, first2;

    // Warm-up: the first cycle allocates what the later ones reuse.
    if (std::string why = Cycle(card, d1, d2); !why.empty()) {
        std::printf("  FAILED in the first cycle: %s\n", why.c_str());
        return false;
    }
    // Copied before the baseline sample, so the memory of these copies belongs to the baseline and
    // is not taken for growth.
    first1 = d1;
    first2 = d2;
    const ProcessSample before = SampleProcess(), peerBefore = peer ? SampleProcess(peer) : ProcessSample{};

    const auto start = Clock::now();
    // At least 1, or the modulo below would divide by zero. With 25 cycles the step is 2, and
    // progress lines come at cycles 2, 4 and so on up to 24.
    const std::uint64_t step = cycles >= 10 ? cycles / 10 : 1;
    // The warm-up was cycle 1, so c + 1 is the number of the cycle being run, and a run of one
    // cycle skips the loop.
    for (std::uint64_t c = 1; c < cycles && v.ok; ++c) {
        if (std::string why = Cycle(card, d1, d2); !why.empty()) {
            v.Fail("cycle " + std::to_string(c + 1) + ": " + why);
            break;
        }
        if (d1 != first1 || d2 != first2) v.Fail("cycle " + std::to_string(c + 1) + ": the data changed");
        if ((c + 1) % step == 0)
            std::printf("  %llu/%llu cycles, %.1f s\n", static_cast<unsigned long long>(c + 1),
                        static_cast<unsigned long long>(cycles),
                        std::chrono::duration<double>(Clock::now() - start).count());
        std::fflush(stdout);
    }
    const double secs = std::chrono::duration<double>(Clock::now() - start).count();
    Report("process", before, SampleProcess(), boundKiB, v);
    if (peer) Report("driver", peerBefore, SampleProcess(peer), boundKiB, v);
    // The warm-up is outside the measured time, hence cycles - 1; a run of one cycle prints 0.0
    // instead of dividing by zero.
    std::printf("  %s, %.1f s (%.1f us per cycle)%s%s\n", v.ok ? "ok" : "FAILED", secs,
                cycles > 1 ? secs * 1e6 / double(cycles - 1) : 0.0, v.ok ? "" : ": ", v.why.c_str());
    return v.ok;
}

bool SoakWdm(const SoakOptions& o)
{
    SimWdmCard sim(kSeed);
    sim.Model().KeepLog(false);
    sim.Model().CompleteAfterPolls(1);
    CADC adc(sim.Platform());
    if (adc.ADConfig(0, 0, kAdcWdmCard) != 0) return false;
    return Soak({"wdm", adc, kAdcWdmCard, 0, 1024, 4, kAdcPt100}, o.cycles, o.boundKiB);
}

bool SoakPortCard(const SoakOptions& o, bool legacy)
{
    SimWdmCard wdm(kSeed);
    SimPortSpace ports;
    IsaCardModel isa(kSeed);
    LegacyCardModel old(kSeed);
    // Both cards are attached whichever one is soaked; the type and port given to ADStart pick the
    // card.
    ports.Attach(isa, kIsaBase, IsaCardModel::kRegisters);
    ports.Attach(old, kLegacyBase, LegacyCardModel::kPorts);
    isa.SetStateReadsUntilOver(1);
    old.SetStatusReadsUntilOver(1);
    AdcPlatform platform(wdm.Driver(), ports);
    CADC adc(platform);
    if (legacy)
        return Soak({"legacy", adc, kAdcLegacyCard, kLegacyBase, 256, 4, kAdcPt100}, o.cycles, o.boundKiB);
    return Soak({"isa", adc, kAdcIsaCard, kIsaBase, 256, 4, kAdcAnalogChip}, o.cycles, o.boundKiB);
}

bool SoakDriver(const SoakOptions& o)
{
    // Taken before the driver process exists, so the last comparison covers its start, its service
    // and its end together.
    const ProcessSample outside = SampleProcess();
    bool ok;
    std::string root;
    {
        adccard::DriverProcess::Options options;
        options.seed = kSeed;
        // The same two settings SoakWdm makes by calls, given as text because this card is served
        // by another process.
        options.commands = {"keep-log off", "complete-after 1"};
        // Declared first in this block and so destroyed last: the facade and its device access go
        // while the driver object still exists.
        adccard::DriverProcess driver(options);
        // Where the driver cannot be run the part counts as passed; a driver that fails to start
        // does not.
        if (driver.Unavailable()) {
            std::printf("driver: not run: %s\n", driver.Why().c_str());
            return true;
        }
        if (!driver.Running()) {
            std::printf("driver: FAILED to start: %s\n", driver.Why().c_str());
            return false;
        }
        root = driver.Root();
        std::printf("driver: serving at %s (%d mount)\n", root.c_str(), MountsUnder(root));
        LinuxDeviceAccess access(driver.Root().c_str());
        // Supplies only the port space AdcPlatform asks for; the soaked card is reached through
        // `access`.
        SimWdmCard unused(kSeed);
        AdcPlatform platform(access, unused.Platform().Ports());
        CADC adc(platform);
        if (adc.ADConfig(0, 0, kAdcWdmCard) != 0) {
            std::printf("driver: FAILED: ADConfig through the driver\n");
            return false;
        }
        ok = Soak({"driver", adc, kAdcWdmCard, 0, 1024, 4, kAdcPt100}, o.cycles, o.boundKiB, driver.Pid());
    }
    // With the facade and the driver gone, nothing of either is left.
    Verdict v;
    Report("after", outside, SampleProcess(), o.boundKiB, v);
    const int left = MountsUnder(root);
    std::printf("  mounts left under %s: %d\n", root.c_str(), left);
    if (left != 0) v.Fail("the driver's mount was left behind");
    if (!v.ok) std::printf("  FAILED: %s\n", v.why.c_str());
    return ok && v.ok;
}

}  // namespace

int RunSoak(const SoakOptions& o)
{
    std::printf(
        "adc-soak: bound on growth after the warm-up cycle: %ld KiB of VmRSS and of VmHWM; "
        "no file descriptor or mount left\n",
        o.boundKiB);
    bool ok = true;
    for (const std::string& card : o.cards) {
        // The part stands before `&& ok`, so it runs even after another one failed; the other way
        // round it would be skipped.
        if (card == "wdm")
            ok = SoakWdm(o) && ok;
        else if (card == "isa")
            ok = SoakPortCard(o, false) && ok;
        else if (card == "legacy")
            ok = SoakPortCard(o, true) && ok;
        else if (card == "driver")
            ok = SoakDriver(o) && ok;
        else if (card == "phone" && o.phone)
            ok = o.phone(o) && ok;
        else {
            // Also reached for "phone" when no function was supplied. Parts listed earlier have
            // already run by now, and later ones do not.
            std::printf("adc-soak: unknown part '%s'\n", card.c_str());
            return 2;
        }
        std::fflush(stdout);
    }
    std::printf("adc-soak: %s\n", ok ? "ok" : "FAILED");
    return ok ? 0 : 1;
}

}  // namespace adctools
