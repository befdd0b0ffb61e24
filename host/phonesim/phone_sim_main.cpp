// phone-sim: the simulated phone on a pseudo-terminal, for a host or a terminal
// program. Prints the device path to open, then serves until interrupted.

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <string>

#include "PhoneSim.h"
#include "PhoneSimOptions.h"
#include "ProgramCommandLine.h"

int main(int argc, char** argv)
{
    adchost::PhoneSimOptions options;
    std::string why;
    if (!adchost::ParsePhoneSimOptions(argc, argv, options, why)) {
        std::fprintf(stderr, "phone-sim: %s\n%s", why.c_str(), adchost::PhoneSimUsage().c_str());
        return 2;
    }
    if (options.help || options.version) {
        std::fputs(
            (options.help ? adchost::PhoneSimHelp() : adccmdline::VersionLine("phone-sim") + "\n").c_str(),
            stdout);
        return 0;
    }

    // Block the signals before the serving thread starts, so that only sigwait sees them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    adchost::PhoneSim sim;
    sim.Configure([&](adchost::PhoneModel& m) { m = options.model; });
    sim.SetAnswerDelay(options.delay);
    sim.SetSchedule(options.schedule);
    sim.SetEventListener([](const adchost::PhoneSim::LineEvent& event) {
        std::fprintf(stderr, "phone-sim: %s\n", event.text.c_str());
    });
    if (!sim.Start()) {
        std::fprintf(stderr, "phone-sim: %s\n", sim.Error().c_str());
        return 1;
    }
    std::printf("%s\n", sim.DevicePath().c_str());
    std::fflush(stdout);
    int sig = 0;
    sigwait(&stop, &sig);
    sim.Stop();
    return 0;
}
