// One Read All pass (fifteen exchanges: the charger voltage answers without a
// value, so its nominal value is asked too) through adc-panel-host's transport
// and the loaded panel plug-in, against the same fifteen commands sent as bare
// round trips (write the command, read until the final result line) on the same
// pseudo-terminal to the same simulated phone, in one run. Both run in turn within
// one loop, each timed on its own, so that the machine's slow moments fall on both
// alike. "ratio" is pass time over bare time (target: at most 1.1): what the host,
// its transport and the plug-in add to the phone's round trips. Measured with the
// phone's echo off and on (the host turns it on where the phone has it).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "Application.h"
#include "HeadlessPresenter.h"
#include "PanelHost.h"
#include "PanelResults.h"
#include "PhoneSim.h"
#include "SerialLine.h"

namespace {

using Clock = std::chrono::steady_clock;

// The host's side: the line, the plug-in bound to it and its shown panel.
struct Rig {
    explicit Rig(bool echo)
    {
        if (!phone.Start()) return;
        phone.Configure([echo](adchost::PhoneModel& m) {
            m.SetChannelValue("VCHR", std::nullopt);
            m.SetEchoCommand(echo ? adchost::EchoCommand::Obey : adchost::EchoCommand::Refuse);
        });
        if (!line.Open(phone.DevicePath()) || line.TurnEchoOn() != echo) return;
        if (!host.Attach(ADC_MODULE_PATH, line)) return;
        previous = vcl::Application->GetPresenter();
        vcl::Application->SetPresenter(&presenter);
        host.Show(vcl::Application);
        if (presenter.Form() != nullptr) readAll = adchost::FindControl(*presenter.Form(), "butReadAll");
        bare = ::open(phone.DevicePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        // The commands of one pass, as the phone receives them.
        phone.ClearCommands();
        if (readAll != nullptr) readAll->Click();
        commands = phone.Commands();
    }
    ~Rig()
    {
        if (bare >= 0) ::close(bare);
        host.Detach();
        vcl::Application->SetPresenter(previous);
    }
    bool Ready() const { return readAll != nullptr && bare >= 0 && commands.size() == 15; }

    // One command and its answer with nothing but the system calls.
    bool BareRoundTrip(const std::string& command)
    {
        const std::string out = command + "\r";
        if (::write(bare, out.data(), out.size()) != static_cast<ssize_t>(out.size())) return false;
        std::string in;
        char chunk[512];
        for (;;) {
            pollfd p{bare, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0) return false;
            ssize_t n = ::read(bare, chunk, sizeof chunk);
            if (n <= 0) continue;
            in.append(chunk, static_cast<std::size_t>(n));
            std::string_view text = in;
            if (text.ends_with("\r\nOK\r\n") || text.ends_with("\r\nERROR\r\n")) return true;
        }
    }

    adchost::PhoneSim phone;
    adchost::SerialLine line;
    adchost::PanelHost host;
    adchost::HeadlessPresenter presenter;
    vcl::Presenter* previous = nullptr;
    vcl::ControlView* readAll = nullptr;
    int bare = -1;
    std::vector<std::string> commands;
};

void Interleaved(benchmark::State& state)
{
    Rig rig(state.range(0) != 0);
    if (!rig.Ready()) {
        state.SkipWithError("the panel could not be shown over the simulated phone");
        return;
    }
    double pass = 0, bare = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        rig.readAll->Click();
        const auto t1 = Clock::now();
        for (const std::string& c : rig.commands)
            if (!rig.BareRoundTrip(c)) state.SkipWithError("a bare round trip failed");
        const auto t2 = Clock::now();
        pass += std::chrono::duration<double, std::nano>(t1 - t0).count();
        bare += std::chrono::duration<double, std::nano>(t2 - t1).count();
        state.PauseTiming();
        rig.host.ClearStatusLines();
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["pass_ns"] = pass / n;
    state.counters["bare_ns"] = bare / n;
    state.counters["ratio"] = bare > 0 ? pass / bare : 0;
}

BENCHMARK(Interleaved)->ArgName("echo")->Arg(0)->Arg(1)->Repetitions(5)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
