#pragma once
// What the card session's benchmarks share: the bare acquisition they set the
// session against, and the measure of a wait's latency and CPU beside a
// condition variable's wake-up in the same run.

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "CADC.h"
#include "CardSession.h"

namespace adcbench {

using Clock = std::chrono::steady_clock;
inline constexpr long long kPoints = 16300;

inline double Ns(Clock::duration d) { return std::chrono::duration<double, std::nano>(d).count(); }
inline double NowNs() { return Ns(Clock::now().time_since_epoch()); }

// The program's CPU time: a wait's polls run on the session's card thread too.
inline double ProcessCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

// What the session's Acquire asks of CADC, made bare: start, poll until over,
// read, stop, temperature.
inline bool BareAcquisition(CADC& adc, adc_ulong* words)
{
    if (adc.ADStart(0, kPoints, 1, 0, kAdcWdmCard) != 0) return false;
    int over;
    while ((over = adc.IsAcqOver()) == 0) {}
    float celsius = 0;
    const bool ok = over == 1 && adc.DataRead(words, words + kPoints) == 0 && adc.ADStop() == 0 &&
                    adc.ReadTem(celsius, kAdcPt100) == 0;
    benchmark::DoNotOptimize(celsius);
    return ok;
}

// Latencies of one kind, and the CPU the waits took over their wall time.
struct Latencies {
    std::vector<double> ns;
    double cpuNs = 0, wallNs = 0;

    double Quantile(double q)
    {
        if (ns.empty()) return 0;
        std::sort(ns.begin(), ns.end());
        return ns[std::min(ns.size() - 1, std::size_t(q * double(ns.size())))];
    }
};

// One split acquisition whose Wait is timed, with `during` run beside the wait;
// the card's end (ns of the steady clock) comes from `ended` once it was read.
inline void TimedWait(adccard::CardSession& session, Latencies* waits, const std::function<double()>& ended,
                      const std::function<void()>& during = {})
{
    session.Start({128, 1, 0});
    std::thread beside;
    if (during) beside = std::thread(during);
    const double cpu0 = ProcessCpuNs();
    const auto t0 = Clock::now();
    session.Wait();
    const double returned = NowNs();
    const auto t1 = Clock::now();
    const double cpu1 = ProcessCpuNs();
    if (beside.joinable()) beside.join();
    session.Read();
    if (!waits) return;
    waits->ns.push_back(std::max(0.0, returned - ended()));
    waits->cpuNs += cpu1 - cpu0;
    waits->wallNs += Ns(t1 - t0);
}

inline void Report(benchmark::State& state, Latencies& waits, Latencies& wakes)
{
    state.counters["median_ns"] = waits.Quantile(0.5);
    state.counters["p99_ns"] = waits.Quantile(0.99);
    state.counters["cpu_share"] = waits.wallNs > 0 ? waits.cpuNs / waits.wallNs : 0;
    state.counters["cv_median_ns"] = wakes.Quantile(0.5);
    state.counters["cv_p99_ns"] = wakes.Quantile(0.99);
}

// A thread waiting on a condition variable, woken by another: the least a
// wake-up from another thread costs here, now.
inline double ConditionVariableWake()
{
    std::mutex m;
    std::condition_variable cv;
    bool set = false;
    Clock::time_point notified, woken;
    std::thread waiter([&] {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return set; });
        woken = Clock::now();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    {
        std::lock_guard<std::mutex> hold(m);
        set = true;
        notified = Clock::now();
    }
    cv.notify_one();
    waiter.join();
    return Ns(woken - notified);
}

}  // namespace adcbench
