// adc-panel-host: loads the ADC panel plug-in and shows its panel, talking to a
// phone over a serial line or to the built-in phone simulator.

#include <FL/Fl.H>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string_view>

#include "Cp1252.h"
#include "HeadlessRun.h"
#include "HostOptions.h"
#include "HostSession.h"
#include "PanelHost.h"
#include "PhoneSim.h"
#include "ProgramCommandLine.h"
#include "SerialLine.h"

// Last: the X11 headers define names (None, KeyPress) that the others use.
#include <FL/x.H>

namespace {

int Fail(const std::string& message)
{
    std::cerr << "adc-panel-host: " << message << "\n";
    return 1;
}

// The line as the plug-in uses it, counting the exchanges that failed: a headless
// run says so in its exit status, and without --verbose tells each failure at
// once on stderr, since a phone that does not answer makes a run long. A failure
// like the one before it (a phone that hung up, or is still not answering) is
// told once, not once per remaining exchange.
class WatchedLine final : public adchost::AtChannel {
public:
    explicit WatchedLine(adchost::AtChannel& line) : line_(line) {}
    void SetReportFailures(bool report) { report_ = report; }
    int Exchanges() const { return exchanges_; }
    int Failed() const { return failed_; }

    adchost::AtExchange Exchange(std::string_view command) override
    {
        adchost::AtExchange x = line_.Exchange(command);
        ++exchanges_;
        if (x.status != adchost::AtStatus::Completed) {
            ++failed_;
            if (report_ && x.status != previous_)
                std::cerr << "adc-panel-host: " << adchost::Cp1252ToPrintableLine(x.error) << std::endl;
        }
        previous_ = x.status;
        return x;
    }
    void SetWaitService(adchost::WaitService service) override { line_.SetWaitService(std::move(service)); }
    void SetNoticeListener(std::function<void(const adchost::AtNotice&)> listener) override
    {
        line_.SetNoticeListener(std::move(listener));
    }

private:
    adchost::AtChannel& line_;
    bool report_ = false;
    int exchanges_ = 0;
    int failed_ = 0;
    adchost::AtStatus previous_ = adchost::AtStatus::Completed;
};

// A status line of --verbose: the plug-in's indented, the host's and the marked ones as shown.
void PrintStatusLine(const adchost::StatusLine& status)
{
    std::cout << (status.flag == 0 || status.host ? "" : "    ") << adchost::ShownStatusLine(status)
              << std::endl;
}

// Without --verbose, what went wrong beyond one exchange goes to stderr as it happens.
void ReportTrouble(const adchost::StatusLine& status)
{
    if (status.host == adchost::AtNotice::Kind::Trouble)
        std::cerr << "adc-panel-host: " << adchost::Cp1252ToPrintableLine(status.text) << std::endl;
}

int Headless(adchost::PanelHost& host, WatchedLine& line, bool verbose)
{
    line.SetReportFailures(!verbose);
    // Each line as it comes: a phone that does not answer makes a run long. The
    // fresh start's lines came before the panel was shown.
    for (const adchost::StatusLine& status : host.StatusLines())
        verbose ? PrintStatusLine(status) : ReportTrouble(status);
    host.SetStatusListener(verbose ? PrintStatusLine : ReportTrouble);
    adchost::HeadlessOutcome outcome = adchost::RunHeadless(host);
    host.SetStatusListener(nullptr);
    for (const std::string& m : outcome.messages)
        std::cout << "message box: " << adchost::Cp1252ToPrintableLine(m) << "\n";
    for (const std::string& h : outcome.helpRequests)
        std::cout << "help asked for: " << adchost::Cp1252ToPrintableLine(h) << "\n";
    if (!outcome.ok) return Fail(outcome.error);
    std::cout << "Panel: " << adchost::Cp1252ToPrintableLine(outcome.caption) << "\n\n"
              << adchost::FormatResults(outcome.results) << "\n"
              << host.StatusLines().size() << " status lines\n";
    std::string without;
    std::size_t valued = 0;
    for (const adchost::PanelResult& r : outcome.results) {
        if (adchost::HoldsValue(r))
            ++valued;
        else
            without += (without.empty() ? "" : ", ") + adchost::Cp1252ToPrintableLine(r.caption) + " (" +
                       adchost::Cp1252ToPrintableLine(r.column) + ")";
    }
    const std::string got =
        std::to_string(valued) + " of " + std::to_string(outcome.results.size()) + " channels got a value";
    std::cout << got << std::endl;
    int status = 0;
    if (line.Failed() > 0 || host.CommandsGivenUp() > 0)
        status = Fail(std::to_string(line.Failed()) + " of " + std::to_string(line.Exchanges()) +
                      " exchanges with the phone failed" +
                      (host.CommandsGivenUp() > 0 ? "; " + std::to_string(host.CommandsGivenUp()) +
                                                        " more commands were given up, unsent"
                                                  : std::string()));
    if (valued < outcome.results.size()) status = Fail(got + "; none for " + without);
    return status;
}

int Windowed(adchost::PanelHost& host)
{
    // FLTK ends the process when it finds no display: ask first.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return Fail("cannot open the display (set DISPLAY, or use --headless)");
    fl_open_display(display);
    adchost::HostSession session(host);
    session.Show();
    return Fl::run();
}

}  // namespace

int main(int argc, char** argv)
{
    adchost::HostOptions options;
    std::string error;
    if (!adchost::ParseHostOptions(argc, argv, options, error)) {
        std::cerr << "adc-panel-host: " << error << "\n" << adchost::HostUsage();
        return 2;
    }
    if (options.help || options.version) {
        std::cout << (options.help ? adchost::HostHelp() : adccmdline::VersionLine("adc-panel-host") + "\n");
        return 0;
    }

    adchost::PhoneSim sim;
    std::string port = options.port;
    if (port.empty()) {
        if (!sim.Start()) return Fail("cannot start the phone simulator: " + sim.Error());
        port = sim.DevicePath();
    }
    // Before the line's settings change: a signal then puts them back.
    adchost::SerialLine::RestoreSettingsOnSignals();
    adchost::SerialLine line;
    if (!line.Open(port, options.baud)) return Fail(line.Error());
    line.SetTimeout(options.timeout);
    if (options.settle) line.SetSettleTime(*options.settle);
    for (const std::string& code : options.unsolicited) line.Unsolicited().Add(code);

    WatchedLine watched(line);
    adchost::PanelHost host;
    const std::string plugin = options.plugin.empty() ? adchost::PanelPlugin::DefaultPath() : options.plugin;
    if (!host.Attach(plugin, watched)) {
        if (options.plugin.empty() && access(plugin.c_str(), F_OK) != 0)
            return Fail("no panel plug-in beside the host: " + plugin +
                        " is missing (give one with --plugin PATH)");
        return Fail(host.Error());
    }
    if (!host.CanRun()) return Fail("the panel plug-in " + plugin + " says it cannot run");
    // A fresh start: what the phone still sends of an earlier conversation is
    // dropped, and where it echoes, each answer is tied to its own command.
    line.TurnEchoOn();

    return options.headless ? Headless(host, watched, options.verbose) : Windowed(host);
}
