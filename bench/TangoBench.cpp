// The card server on TANGO, all on loopback in the same run:
// - one acquisition of 2 x 16300 words read through the server (read_attribute
//   of Data from a C++ client) against a bare TCP round trip of the same bytes
//   (target: at most 1.5 times);
// - the data event's latency: from Start's return to the change event on Data
//   carrying the acquisition (median and 99th percentile);
// - how the rate of whole acquisitions (Acquire) grows from one card to three,
//   each served by its own server process: the three cards' rate against three
//   times one card's.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <tango.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "InterleavedRatio.h"
#include "ServerProcess.h"

namespace {

using adctango::ServerProcess;
using Clock = std::chrono::steady_clock;
constexpr long kPoints = 16300;
// 2 x 16300 words of four bytes each: 130400 bytes, the size of the bare peer's reply.
constexpr std::size_t kBytes = 2 * kPoints * sizeof(Tango::DevULong);

// Not owned: main points it at a process living in its inner block and clears it before that block
// ends. LabScaling starts servers of its own instead.
ServerProcess* server = nullptr;

std::unique_ptr<Tango::DeviceProxy> Proxy(const ServerProcess& s, const char* device)
{
    std::string address = s.Address(device);
    auto proxy = std::make_unique<Tango::DeviceProxy>(address);
    // A call that takes longer than 10 s throws Tango::DevFailed.
    proxy->set_timeout_millis(10000);
    return proxy;
}

// A loopback peer that answers each one-byte request with the bytes of one
// acquisition, as the server's reply carries them.
class BarePeer {
public:
    // The socket must be bound and listening before the client connects: connect then completes
    // from the backlog, even if the thread has not reached accept yet. A backlog of one is enough,
    // since the only client is this object's own.
    BarePeer()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroed, so the port asked for is 0 and the kernel picks a free one; getsockname writes
        // the chosen port back into this address, which the client's connect then uses.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length);
        ::listen(listener_, 1);
        thread_ = std::thread([this] {
            const int peer = ::accept(listener_, nullptr, nullptr);
            const int one = 1;
            ::setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            // Made once for the connection, so that no round trip pays for building the reply.
            std::vector<char> reply(kBytes, 7);
            char request;
            // Once the client's socket is closed recv returns 0, which ends the loop and the
            // thread.
            while (::recv(peer, &request, 1, MSG_WAITALL) == 1) {
                // send may accept only part of the reply, so it goes on from the byte it reached.
                for (std::size_t sent = 0; sent < reply.size();) {
                    const ssize_t n = ::send(peer, reply.data() + sent, reply.size() - sent, 0);
                    if (n <= 0) break;
                    sent += static_cast<std::size_t>(n);
                }
            }
            ::close(peer);
        });
        client_ = ::socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        ::setsockopt(client_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::connect(client_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        buffer_.resize(kBytes);
    }
    // The order matters: closing the client's end is what makes the peer's recv return, so a join
    // placed before it would wait forever. The listener goes last, when the thread can no longer
    // use it.
    ~BarePeer()
    {
        ::close(client_);
        thread_.join();
        ::close(listener_);
    }
    bool RoundTrip()
    {
        const char request = 1;
        if (::send(client_, &request, 1, 0) != 1) return false;
        // MSG_WAITALL holds the call until all 130400 bytes are in; a reply cut short counts as a
        // failed round trip.
        return ::recv(client_, buffer_.data(), buffer_.size(), MSG_WAITALL) == static_cast<ssize_t>(kBytes);
    }

private:
    int listener_ = -1, client_ = -1;
    std::thread thread_;
    std::vector<char> buffer_;
};

// The size check relies on main having set Length to 16300 and run one Acquire, which gives 32600
// words. A failed read throws instead of returning false.
bool ReadData(Tango::DeviceProxy& card, std::vector<Tango::DevULong>& words)
{
    Tango::DeviceAttribute attribute = card.read_attribute("Data");
    attribute >> words;
    return words.size() == 2 * kPoints;
}

void BareRoundTrip(benchmark::State& state)
{
    BarePeer peer;
    for (auto _ : state)
        if (!peer.RoundTrip()) state.SkipWithError("the bare round trip failed");
}

void ReadAttribute(benchmark::State& state)
{
    // Made before the loop, so that setting up the proxy is not timed.
    auto card = Proxy(*server, "bench/adc/1");
    std::vector<Tango::DevULong> words;
    for (auto _ : state)
        if (!ReadData(*card, words)) state.SkipWithError("Data was not 2 x 16300 words");
}

void Interleaved(benchmark::State& state)
{
    auto card = Proxy(*server, "bench/adc/1");
    BarePeer peer;
    std::vector<Tango::DevULong> words;
    double bare = 0, tango = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (!peer.RoundTrip()) state.SkipWithError("the bare round trip failed");
        const auto t1 = Clock::now();
        if (!ReadData(*card, words)) state.SkipWithError("Data was not 2 x 16300 words");
        const auto t2 = Clock::now();
        bare += std::chrono::duration<double, std::nano>(t1 - t0).count();
        tango += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    SetInterleavedCounters(state, "tango_ns", tango, "bare_ns", bare);
}

// TANGO calls push_event on a thread of its own, so count and at are touched only under lock. An
// error event wakes the waiter but leaves count alone, so the wait goes on.
class Arrivals : public Tango::CallBack {
public:
    void push_event(Tango::EventData* event) override
    {
        std::lock_guard<std::mutex> hold(lock);
        if (!event->err) {
            ++count;
            // Stamped in the callback, which keeps the time the waiting thread needs to wake up
            // out of the latency.
            at = Clock::now();
        }
        arrived.notify_all();
    }
    std::mutex lock;
    std::condition_variable arrived;
    long count = 0;
    Clock::time_point at;
};

void EventLatency(benchmark::State& state)
{
    auto card = Proxy(*server, "bench/adc/2");
    Arrivals events;
    const int id = card->subscribe_event("Data", Tango::CHANGE_EVENT, &events);
    std::vector<double> latencies;
    for (auto _ : state) {
        // Read before Start, because the event may come before Start has returned. Comparing with
        // an earlier count also sets aside the event TANGO delivers on subscribing.
        long before;
        {
            std::lock_guard<std::mutex> hold(events.lock);
            before = events.count;
        }
        card->command_inout("Start");
        const auto started = Clock::now();
        std::unique_lock<std::mutex> hold(events.lock);
        if (!events.arrived.wait_for(hold, std::chrono::seconds(5), [&] { return events.count > before; })) {
            state.SkipWithError("no data event within 5 s");
            break;
        }
        // Below zero when the event arrived before Start returned.
        latencies.push_back(std::chrono::duration<double, std::nano>(events.at - started).count());
    }
    // TANGO holds the address of events, so the subscription has to end before that object goes
    // out of scope.
    card->unsubscribe_event(id);
    if (latencies.empty()) return;
    std::sort(latencies.begin(), latencies.end());
    state.counters["median_ns"] = latencies[latencies.size() / 2];
    // With 300 latencies this is index 297 of the sorted list, and the median above is index 150.
    state.counters["p99_ns"] = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
}

// Whole acquisitions per second on `cards` cards at once, each its own server.
double AcquisitionRate(const std::vector<std::unique_ptr<ServerProcess>>& servers, int cards, double seconds)
{
    std::atomic<long> done{0};
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    for (int i = 0; i < cards; ++i)
        threads.emplace_back([&, i] {
            // A proxy for each thread, so that the cards' calls share no client object.
            auto card = Proxy(*servers[static_cast<std::size_t>(i)], "bench/lab/1");
            Tango::DeviceData in;
            in << Tango::DevDouble(5.0);
            while (Clock::now() < end) {
                try {
                    card->command_inout("Acquire", in);
                    ++done;
                } catch (const Tango::DevFailed&) {
                    // Caught here because an exception leaving a thread's function would end the
                    // whole program.
                    failed = true;
                    return;
                }
            }
        });
    for (std::thread& t : threads) t.join();
    // One failing card makes the whole rate 0, so a partial count never passes for a result.
    return failed ? 0 : double(done) / seconds;
}

void LabScaling(benchmark::State& state)
{
    std::vector<std::unique_ptr<ServerProcess>> servers;
    for (int i = 0; i < 3; ++i) {
        ServerProcess::Options o;
        // The device name is the same on all three servers; the instance name and the simulated
        // card's number differ.
        o.instance = "lab" + std::to_string(i + 1);
        o.devices = {{"bench/lab/1", {{"Simulated", std::to_string(i + 1)}}}};
        servers.push_back(std::make_unique<ServerProcess>(o));
        if (!servers.back()->Running()) {
            state.SkipWithError("a lab server did not start");
            return;
        }
        Tango::DeviceAttribute length("Length", Tango::DevLong(kPoints));
        Proxy(*servers.back(), "bench/lab/1")->write_attribute(length);
    }
    double one = 0, three = 0;
    for (auto _ : state) {
        one += AcquisitionRate(servers, 1, 1.0);
        three += AcquisitionRate(servers, 3, 1.0);
    }
    const double n = double(state.iterations());
    state.counters["one_card_per_s"] = one / n;
    state.counters["three_cards_per_s"] = three / n;
    // 1 means that three cards give three times one card's rate: 10 per second alone and 27
    // together make 27 / 30 = 0.9.
    state.counters["ratio"] = one > 0 ? three / (3 * one) : 0;
    state.counters["cores"] = double(std::thread::hardware_concurrency());
}

// Wall time, since much of the work happens in other threads or processes, which this thread's CPU
// time would leave out.
BENCHMARK(BareRoundTrip)->UseRealTime();
BENCHMARK(ReadAttribute)->UseRealTime();
BENCHMARK(Interleaved)->Repetitions(5)->UseRealTime();
BENCHMARK(EventLatency)->Iterations(300)->UseRealTime();
// Each iteration measures for about two seconds, one for each rate, so the count is fixed at two.
BENCHMARK(LabScaling)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

// The transport rule is set before the first proxy exists, because omniORB reads its environment
// when it is initialised.
int main(int argc, char** argv)
{
    ::setenv("ORBclientTransportRule", "* tcp", 1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // The inner block ends the server process before TANGO's client side is cleaned up.
    int status = 0;
    {
        ServerProcess::Options o;
        o.devices = {{"bench/adc/1", {{"Simulated", "1"}}}, {"bench/adc/2", {{"Simulated", "2"}}}};
        ServerProcess process(o);
        if (!process.Running()) {
            std::printf("bench-tango: not measured: %s\n", process.Why().c_str());
            return 1;
        }
        server = &process;
        {
            auto card = Proxy(process, "bench/adc/1");
            Tango::DeviceAttribute length("Length", Tango::DevLong(kPoints));
            card->write_attribute(length);
            Tango::DeviceData in;
            in << Tango::DevDouble(5.0);
            // Leaves one acquisition of 16300 points in Data for the read benchmarks, which start
            // none themselves.
            card->command_inout("Acquire", in);
        }
        status =
            RunAndPrintMedianRatio("Data of 2 x 16300 words through the server / a bare TCP round trip", 1.5);
        server = nullptr;
    }
    Tango::ApiUtil::cleanup();
    return status;
}
