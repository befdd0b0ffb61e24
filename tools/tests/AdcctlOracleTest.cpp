// adcctl against the truth: random worlds of the simulated cards and random
// command lines, with the true data of every acquisition and the true
// temperature computed from the card models with the same seed. What adcctl
// shows with exit status 0 must be the truth; anything else must end with a
// non-zero status and show nothing as good.
//
// Seeded: a failing case prints its seed and its smallest form, and
// RC_PARAMS="seed=N" (or the printed reproduce string) replays it;
// RC_PARAMS="max_success=5000" runs a longer campaign.

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "AdcctlRun.h"
#include "CardKind.h"
#include "IsaCardModel.h"
#include "LegacyCardModel.h"
#include "WdmCardModel.h"

#if __has_include(<valgrind/valgrind.h>)
#  include <valgrind/valgrind.h>
#else
#  define RUNNING_ON_VALGRIND 0
#endif

namespace {

// A fixed campaign unless the caller asks for another; a short one under
// valgrind, which runs it some thirty times slower.
const bool seeded = [] {
    ::setenv("RC_PARAMS",
             RUNNING_ON_VALGRIND ? "seed=2212026 max_success=40" : "seed=2212026 max_success=300", 0);
    return true;
}();

struct Acquisition {
    std::string card;
    long long length, accumulations, trigger;
    std::uint32_t seed;
    unsigned polls;
    bool hold;
    bool json;
};

std::string Show(const Acquisition& a)
{
    std::ostringstream text;
    text << "--card " << a.card << " --length " << a.length << " --accumulations " << a.accumulations
         << " --trigger " << a.trigger << " --sim-seed " << a.seed << " --sim-polls " << a.polls
         << (a.hold ? " --sim-hold" : "") << (a.json ? " --json" : " --csv -");
    return text.str();
}

// The true words of point `i`, as the card model holds them.
void Truth(const Acquisition& a, long long points, std::uint32_t i, std::uint32_t& w1, std::uint32_t& w2)
{
    const auto n = static_cast<std::uint32_t>(a.accumulations);
    if (a.card == "wdm") {
        WdmCardModel::Point(a.seed, i, n, w1, w2);
    } else if (a.card == "isa") {
        w1 = n * IsaCardModel::Sample(a.seed, 0, i);
        w2 = n * IsaCardModel::Sample(a.seed, 1, i);
    } else {
        // Read from the top of the span down, in 24-bit words of a cleared memory.
        const auto address = static_cast<std::uint32_t>(points + 5 - i);
        w1 = (n * LegacyCardModel::Sample(a.seed, 0, address)) & 0xFFFFFF;
        w2 = (n * LegacyCardModel::Sample(a.seed, 1, address)) & 0xFFFFFF;
    }
}

rc::Gen<long long> Around(std::vector<long long> edges, long long lowest, long long highest)
{
    return rc::gen::oneOf(rc::gen::elementOf(edges), rc::gen::inRange(lowest, highest + 1));
}

double Number(const std::string& json, const std::string& path)
{
    const std::regex member("\"" + path + "\":\\{\"min\":([0-9]+),\"mean\":([0-9.e+]+),\"max\":([0-9]+)\\}");
    std::smatch m;
    RC_ASSERT(std::regex_search(json, m, member));
    return std::stod(m[2]);
}

RC_GTEST_PROP(AdcctlOracle, AnAcquisitionShownAsGoodIsTheTruth, ())
{
    Acquisition a;
    a.card = *rc::gen::element<std::string>("wdm", "isa", "legacy");
    a.length = *Around({0, 1, 4, 127, 128, 129, 16300, 16301, 32000, 32001}, 120, 3000);
    a.accumulations = *Around({0, 1, 2, 65535, 65536, 65537}, 1, 300);
    a.trigger = *Around({0, 255, 256}, 0, 255);
    a.seed = *rc::gen::arbitrary<std::uint32_t>();
    a.polls = *rc::gen::inRange(0u, 12u);
    a.hold = *rc::gen::weightedElement<bool>({{1, true}, {9, false}});
    a.json = *rc::gen::arbitrary<bool>();
    RC_TAG(a.card);
    const std::string shown = Show(a);
    RC_LOG() << "adcctl acquire " << shown << "\n";

    std::vector<std::string> args = {"acquire",
                                     "--card",
                                     a.card,
                                     "--length",
                                     std::to_string(a.length),
                                     "--accumulations",
                                     std::to_string(a.accumulations),
                                     "--trigger",
                                     std::to_string(a.trigger),
                                     "--sim-seed",
                                     std::to_string(a.seed),
                                     "--sim-polls",
                                     std::to_string(a.polls),
                                     "--timeout",
                                     a.hold ? "0.05" : "5"};
    if (a.hold) args.push_back("--sim-hold");
    if (a.json)
        args.push_back("--json");
    else
        args.insert(args.end(), {"--csv", "-"});
    const adctoolstest::RunResult r = adctoolstest::Adcctl(args);
    RC_LOG() << "status " << r.status << "\n" << r.err;

    const adccard::CardKind& kind = *adccard::FindCardKind(a.card.c_str());
    const bool takes = kind.length.Contains(a.length) && kind.accumulations.Contains(a.accumulations) &&
                       kind.trigger.Contains(a.trigger);
    RC_CLASSIFY(r.status == 0, "shown");
    if (r.status != 0) {
        RC_ASSERT(r.out.empty());
        // Refused for a reason it can name: out of the card's range, or never ended.
        RC_ASSERT(!takes || a.hold);
        return;
    }
    RC_ASSERT(takes);
    RC_ASSERT(!a.hold);
    const long long points = adccard::PointsDelivered(kind, a.length);
    RC_ASSERT(r.err.find("acquired " + std::to_string(points) + " points x " +
                         std::to_string(adccard::AccumulationsRun(kind, a.accumulations)) +
                         " accumulations") != std::string::npos ||
              a.json);
    std::vector<std::uint32_t> word1, word2;
    for (std::uint32_t i = 0; i < points; ++i) {
        std::uint32_t w1, w2;
        Truth(a, points, i, w1, w2);
        word1.push_back(w1);
        word2.push_back(w2);
    }
    if (!a.json) {
        std::istringstream csv(r.out);
        std::string line;
        std::getline(csv, line);
        RC_ASSERT(line == "point,word1,word2");
        std::uint32_t i = 0;
        for (; std::getline(csv, line); ++i) {
            RC_ASSERT(i < points);
            RC_ASSERT(line ==
                      std::to_string(i) + "," + std::to_string(word1[i]) + "," + std::to_string(word2[i]));
        }
        RC_ASSERT(i == points);
        return;
    }
    // The summary's figures are the truth's.
    for (const auto& [name, words] : {std::pair{"word1", &word1}, std::pair{"word2", &word2}}) {
        double sum = 0;
        for (std::uint32_t w : *words) sum += w;
        const auto [mn, mx] = std::minmax_element(words->begin(), words->end());
        const std::string expected =
            "\"" + std::string(name) + "\":{\"min\":" + std::to_string(*mn) + ",\"mean\":";
        RC_ASSERT(r.out.find(expected) != std::string::npos);
        RC_ASSERT(r.out.find(",\"max\":" + std::to_string(*mx) + "}") != std::string::npos);
        RC_ASSERT(std::abs(Number(r.out, name) - sum / double(points)) <= 1e-9 * sum);
    }
    RC_ASSERT(r.out.find("\"points\":" + std::to_string(points) + ",") != std::string::npos);
}

RC_GTEST_PROP(AdcctlOracle, ATemperatureShownAsGoodIsTheTruth, ())
{
    const std::string card = *rc::gen::element<std::string>("wdm", "isa", "legacy");
    const std::string sensor = *rc::gen::element<std::string>("pt100", "analog", "tsic");
    // Tenths of a degree over the whole span the simulated world takes, the
    // sensors' ends among them.
    const double celsius =
        *rc::gen::oneOf(rc::gen::element(-50.0, -16.758, -10.0, 60.0, 117.788, 252.465, 1950.0),
                        rc::gen::map(rc::gen::inRange(-500, 19501), [](int t) { return t / 10.0; }));
    const bool json = *rc::gen::arbitrary<bool>();
    RC_TAG(card, sensor);
    std::ostringstream shown;
    shown << celsius;
    std::vector<std::string> args = {"temp",     "--card", card, "--sensor", sensor, "--sim-temperature",
                                     shown.str()};
    if (json) args.push_back("--json");
    const adctoolstest::RunResult r = adctoolstest::Adcctl(args);
    RC_LOG() << "adcctl temp " << card << " " << sensor << " " << shown.str() << ": status " << r.status
             << "\n"
             << r.out << r.err;

    const adccard::CardKind& kind = *adccard::FindCardKind(card.c_str());
    const adccard::SensorKind* on = adccard::SensorOn(kind, adccard::FindSensorKind(sensor.c_str())->code);
    if (!on) {
        RC_ASSERT(r.status != 0);
        RC_ASSERT(r.out.empty());
        return;
    }
    // One converter step, over the span: the reading is the nearest code.
    const double step = (on->highest - on->lowest) / (sensor == "analog" ? 32767.0
                                                      : card == "legacy" ? 1023.0
                                                                         : 2047.0);
    const bool inside = on->lowest + step < celsius && celsius < on->highest - step;
    const bool outside = celsius <= on->lowest || celsius >= on->highest;
    RC_CLASSIFY(r.status == 0, "shown");
    if (r.status != 0) {
        // Only a sensor at or beyond its end is refused, and nothing is shown as a temperature.
        RC_ASSERT(r.status == adctools::kExitOutOfRange);
        RC_ASSERT(!inside);
        RC_ASSERT(r.out.find("temperature (") == std::string::npos);
        if (json) RC_ASSERT(r.out.find("\"celsius\":null") != std::string::npos);
        return;
    }
    RC_ASSERT(!outside);
    std::smatch m;
    const std::regex value(json ? "\"celsius\":(-?[0-9.e+-]+)\\}"
                                : "temperature \\([a-z0-9]+\\): (-?[0-9.e+-]+) ");
    RC_ASSERT(std::regex_search(r.out, m, value));
    RC_ASSERT(std::abs(std::stod(m[1]) - celsius) <= step);
}

}  // namespace
