// phone-sim: the simulated phone on a pseudo-terminal, for a host or a terminal
// program. Prints the device path to open, then serves until interrupted.

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "PhoneSim.h"

namespace {

const char* const kUsage =
    "usage: phone-sim [--delay MS] [--silence TEXT] [--cme TEXT[=CODE]]\n"
    "                 [--service OP:SENSOR=ANSWER]...\n"
    "  --delay MS          wait MS milliseconds before each answer\n"
    "  --silence TEXT      never answer commands containing TEXT\n"
    "  --cme TEXT[=CODE]   answer commands containing TEXT with +CME ERROR: CODE (100)\n"
    "  --service OP:SENSOR=ANSWER\n"
    "                      OP srv_open|open|srv_close|close, SENSOR as TBAT or all,\n"
    "                      ANSWER ok|already-open|error\n"
    "Prints the pseudo-terminal's device path, then serves until SIGINT or SIGTERM.\n";

constexpr long kLongestDelayMs = 3600000;

bool ParseNumber(std::string_view text, long& value)
{
    std::string s(text);
    char* end = nullptr;
    value = std::strtol(s.c_str(), &end, 10);
    return !s.empty() && end != nullptr && *end == '\0';
}

bool ParseService(std::string_view text, adchost::PhoneModel& model)
{
    auto colon = text.find(':');
    auto equals = text.find('=');
    if (colon == std::string_view::npos || equals == std::string_view::npos || equals < colon) return false;
    std::string_view op = text.substr(0, colon);
    std::string sensor(text.substr(colon + 1, equals - colon - 1));
    std::string_view answer = text.substr(equals + 1);
    adchost::ServiceOp o;
    if (op == "srv_open")
        o = adchost::ServiceOp::SrvOpen;
    else if (op == "open")
        o = adchost::ServiceOp::Open;
    else if (op == "srv_close")
        o = adchost::ServiceOp::SrvClose;
    else if (op == "close")
        o = adchost::ServiceOp::Close;
    else
        return false;
    adchost::ServiceAnswer a;
    if (answer == "ok")
        a = adchost::ServiceAnswer::Ok;
    else if (answer == "already-open")
        a = adchost::ServiceAnswer::AlreadyOpen;
    else if (answer == "error")
        a = adchost::ServiceAnswer::Error;
    else
        return false;
    if (sensor == "all") {
        model.SetAllServiceAnswers(o, a);
        return true;
    }
    for (const std::string& known : adchost::PhoneModel::Sensors()) {
        if (known == sensor) {
            model.SetServiceAnswer(o, sensor, a);
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    adchost::PhoneModel model;
    long delay = 0;
    auto bad = [](const std::string& why) {
        std::fprintf(stderr, "phone-sim: %s\n%s", why.c_str(), kUsage);
        return 2;
    };
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        const bool takesValue =
            arg == "--delay" || arg == "--silence" || arg == "--cme" || arg == "--service";
        if (!takesValue) return bad("unknown option '" + std::string(arg) + "'");
        if (i + 1 >= argc) return bad("option " + std::string(arg) + " needs a value");
        std::string_view v = argv[++i];
        if (arg == "--delay") {
            if (!ParseNumber(v, delay) || delay < 0 || delay > kLongestDelayMs)
                return bad("--delay needs milliseconds between 0 and " + std::to_string(kLongestDelayMs) +
                           ", not '" + std::string(v) + "'");
        } else if (arg == "--silence") {
            model.AddFault({std::string(v), adchost::FaultKind::Silence, 0});
        } else if (arg == "--cme") {
            long code = 100;
            // Text behind the last '=' that is no number belongs to the command text.
            auto eq = v.rfind('=');
            if (eq != std::string_view::npos && !ParseNumber(v.substr(eq + 1), code))
                eq = std::string_view::npos;
            if (code < 0 || code > 65535)
                return bad("--cme needs a code between 0 and 65535, not '" + std::string(v.substr(eq + 1)) +
                           "'");
            model.AddFault(
                {std::string(v.substr(0, eq)), adchost::FaultKind::CmeError, static_cast<int>(code)});
        } else if (!ParseService(v, model)) {
            std::string sensors;
            for (const std::string& s : adchost::PhoneModel::Sensors()) sensors += s + ", ";
            return bad(
                "--service needs OP:SENSOR=ANSWER with OP srv_open, open, srv_close or close, SENSOR " +
                sensors + "or all, ANSWER ok, already-open or error; not '" + std::string(v) + "'");
        }
    }

    // Block the signals before the serving thread starts, so that only sigwait sees them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    adchost::PhoneSim sim;
    sim.Configure([&](adchost::PhoneModel& m) { m = model; });
    sim.SetAnswerDelay(std::chrono::milliseconds(delay));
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
