// The phone line's truth oracle: random phone behaviour, command by command, against
// adc-panel-host --headless over a pseudo-terminal. The simulated phone's world is
// known, so every channel's true value is; whatever the phone does, every value the
// host shows must be its own channel's truth or no value, and the exit status must
// say whether any channel got none.
//
// RapidCheck draws the schedules and shrinks a failing one to its smallest form;
// RC_PARAMS sets how many (max_success) and replays a failure (its reproduce string,
// printed with the schedule and the phone-sim command line that plays it by hand).

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "HostTestSupport.h"
#include "PhoneSchedule.h"
#include "PhoneSim.h"

using adchost::EchoCommand;
using adchost::PhoneModel;
using adchost::PhoneSchedule;
using adchost::PhoneSim;
using adchost::PhoneStep;
using std::chrono::milliseconds;

namespace {

// Under valgrind every host run costs seconds: a handful of schedules there, the
// campaign's count everywhere else.
const bool kFewUnderValgrind = [] {
    if (getenv("ADC_UNDER_VALGRIND") != nullptr) setenv("RC_PARAMS", "max_success=6 max_size=40", 1);
    return true;
}();

// Short limits keep a few hundred runs within a couple of minutes.
constexpr int kLimitMs = 60;
// Show, Read All and close take about fifty commands, the host's own included.
constexpr int kCommands = 50;

using Run = adchosttest::ProgramRun;

Run RunHost(const std::string& port)
{
    return adchosttest::Run({HOST_EXE, "--headless", "--timeout", std::to_string(kLimitMs), "--port", port},
                            adchosttest::Streams::OutOnly);
}

// The Value column of the results table, row by row; empty when there is no table.
std::vector<std::string> Values(const std::string& out)
{
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < out.size();) {
        const std::size_t end = out.find('\n', at);
        lines.push_back(out.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    std::vector<std::string> values;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (!lines[i].starts_with("-----") || !lines[i - 1].starts_with("Group")) continue;
        // The rule's runs of dashes give each column's place; Value is the fourth.
        std::vector<std::pair<std::size_t, std::size_t>> columns;
        const std::string& rule = lines[i];
        for (std::size_t c = 0; c < rule.size();) {
            if (rule[c] != '-') {
                ++c;
                continue;
            }
            const std::size_t from = c;
            while (c < rule.size() && rule[c] == '-') ++c;
            columns.emplace_back(from, c - from);
        }
        if (columns.size() != 5) return {};
        for (std::size_t row = i + 1; row < lines.size() && !lines[row].empty(); ++row) {
            // The value column is right-aligned and may hold multi-byte units only
            // after it: cut on bytes, then trim.
            std::string cell = lines[row].size() > columns[3].first
                                   ? lines[row].substr(columns[3].first, columns[3].second)
                                   : std::string();
            while (!cell.empty() && cell.front() == ' ') cell.erase(0, 1);
            while (!cell.empty() && cell.back() == ' ') cell.pop_back();
            values.push_back(cell);
        }
    }
    return values;
}

bool IsNumber(const std::string& s)
{
    if (s.empty()) return false;
    std::size_t i = (s[0] == '-') ? 1 : 0;
    if (i == s.size()) return false;
    for (; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// Every channel's true values in the phone's default world. Two channels have a
// second source the panel falls back to: IBAT's edit shows IHW's single shot when
// IBAT does not open in srv mode, the charger voltage is VCHRNOM's when VCHR gives
// none. A run with a phone that behaves gives the first, one that refuses IBAT's
// srv mode and VCHR the second.
const std::vector<std::vector<std::string>>& Truth()
{
    static const std::vector<std::vector<std::string>> truth = [] {
        std::vector<std::vector<std::string>> sources;
        for (bool fallBack : {false, true}) {
            PhoneSim phone;
            if (!phone.Start()) return std::vector<std::vector<std::string>>{};
            if (fallBack)
                phone.Configure([](PhoneModel& m) {
                    m.AddFault({"srv_open(IBAT)", adchost::FaultKind::CmeError, 4});
                    m.AddFault({"(VCHR,", adchost::FaultKind::CmeError, 4});
                });
            sources.push_back(Values(RunHost(phone.DevicePath()).out));
        }
        std::vector<std::vector<std::string>> rows;
        for (std::size_t i = 0; i < sources[0].size() && i < sources[1].size(); ++i)
            rows.push_back({sources[0][i], sources[1][i]});
        return rows;
    }();
    return truth;
}

bool IsTruth(const std::string& value, std::size_t row)
{
    for (const std::string& t : Truth().at(row))
        if (value == t) return true;
    return false;
}

// Now and then one of `gen`, mostly none.
template <typename T>
rc::Gen<std::optional<T>> Sometimes(int oneIn, rc::Gen<T> gen)
{
    using namespace rc;
    return gen::weightedOneOf<std::optional<T>>(
        {{static_cast<std::size_t>(oneIn - 1), gen::just(std::optional<T>())},
         {1, gen::map(std::move(gen), [](T v) { return std::optional<T>(std::move(v)); })}});
}

rc::Gen<bool> OneIn(int n)
{
    return rc::gen::map(Sometimes(n, rc::gen::just(true)),
                        [](std::optional<bool> b) { return b.has_value(); });
}

rc::Gen<milliseconds> UpTo(int most)
{
    return rc::gen::map(rc::gen::inRange(0, most + 1), [](int n) { return milliseconds(n); });
}

// One command's behaviour: delays and lateness around the time limit, in pieces,
// an error, silence, no echo; unsolicited lines anywhere in the answer, line ends
// apart or in another form, the phone restarting without its echo.
rc::Gen<PhoneStep> GenStep()
{
    using namespace rc;
    const auto places = gen::element(adchost::UrcPlace::BeforeEcho, adchost::UrcPlace::AfterEcho,
                                     adchost::UrcPlace::AfterValue, adchost::UrcPlace::AfterFinal);
    return gen::build<PhoneStep>(
        gen::set(&PhoneStep::delay, Sometimes(2, UpTo(kLimitMs / 3))),
        gen::set(&PhoneStep::late,
                 gen::map(Sometimes(5, UpTo(3 * kLimitMs)),
                          [](std::optional<milliseconds> m) { return m.value_or(milliseconds(0)); })),
        gen::set(&PhoneStep::pieces, Sometimes(10, UpTo(2 * kLimitMs))),
        gen::set(&PhoneStep::cme, Sometimes(15, gen::inRange(0, 1000))),
        gen::set(&PhoneStep::silence, OneIn(25)), gen::set(&PhoneStep::noEcho, OneIn(15)),
        gen::set(&PhoneStep::urcs,
                 gen::map(Sometimes(5, gen::container<std::vector<adchost::UrcPlace>>(2, places)),
                          [](std::optional<std::vector<adchost::UrcPlace>> u) {
                              return u.value_or(std::vector<adchost::UrcPlace>{});
                          })),
        gen::set(&PhoneStep::split, Sometimes(12, UpTo(kLimitMs / 3))),
        gen::set(&PhoneStep::ends, gen::weightedElement<adchost::LineEnds>({{12, adchost::LineEnds::CrLf},
                                                                            {1, adchost::LineEnds::Cr},
                                                                            {1, adchost::LineEnds::Lf},
                                                                            {1, adchost::LineEnds::LfCr}})),
        gen::set(&PhoneStep::reset, OneIn(60)));
}

// What happens to the line besides the answers.
enum class LineEvent { None, Hangup, Opener, Restart };

struct Plan {
    EchoCommand echo = EchoCommand::Obey;
    PhoneSchedule schedule;
};

rc::Gen<Plan> GenPlan()
{
    using namespace rc;
    const auto event = gen::weightedElement<LineEvent>(
        {{12, LineEvent::None}, {2, LineEvent::Hangup}, {2, LineEvent::Opener}, {3, LineEvent::Restart}});
    return gen::mapcat(event, [](LineEvent what) {
        // Behind a restart a second host runs: its commands are drawn for as well.
        const int commands = what == LineEvent::Restart ? 2 * kCommands : kCommands;
        return gen::map(
            gen::tuple(gen::element(EchoCommand::Obey, EchoCommand::Refuse, EchoCommand::Ignore),
                       gen::container<std::vector<std::pair<int, PhoneStep>>>(
                           gen::pair(gen::inRange(0, commands), GenStep())),
                       gen::inRange(0, kCommands), gen::element(SIGTERM, SIGINT, SIGKILL),
                       gen::inRange(kLimitMs / 2, 4 * kLimitMs)),
            [what](const std::tuple<EchoCommand, std::vector<std::pair<int, PhoneStep>>, int, int, int>& t) {
                Plan plan;
                plan.echo = std::get<0>(t);
                for (const auto& [n, step] : std::get<1>(t))
                    plan.schedule.steps[static_cast<std::size_t>(n)] = step;
                const auto at = static_cast<std::size_t>(std::get<2>(t));
                if (what == LineEvent::Hangup) plan.schedule.hangupAt = at;
                if (what == LineEvent::Opener) plan.schedule.openerAt = at;
                if (what == LineEvent::Restart) {
                    // Mid-answer: the command the host is ended at is answered late,
                    // when the next host may already be talking.
                    plan.schedule.restart = adchost::PhoneRestart{at, std::get<3>(t)};
                    plan.schedule.steps[at].late = milliseconds(std::get<4>(t));
                }
                return plan;
            });
    });
}

const char* EchoName(EchoCommand e)
{
    return e == EchoCommand::Obey ? "obey" : e == EchoCommand::Refuse ? "refuse" : "ignore";
}

// How RapidCheck prints a (shrunk) plan.
void showValue(const Plan& plan, std::ostream& os)
{
    os << "echo " << EchoName(plan.echo) << "\n" << plan.schedule.Text();
}

}  // namespace

TEST(PhoneCampaign, TheHostKnowsTheTruthOfEveryChannel)
{
    ASSERT_EQ(Truth().size(), 14u) << "a phone that behaves must give every channel its value";
    std::size_t twoSources = 0;
    for (const std::vector<std::string>& row : Truth()) {
        EXPECT_TRUE(IsNumber(row[0]) && IsNumber(row[1])) << row[0] << " / " << row[1];
        if (row[0] != row[1]) ++twoSources;
    }
    EXPECT_EQ(twoSources, 2u) << "IBAT or IHW, VCHR or VCHRNOM";
}

RC_GTEST_PROP(PhoneCampaign, EveryValueShownIsItsChannelsTruthOrNone, ())
{
    RC_PRE(Truth().size() == 14u);
    const Plan plan = *GenPlan();
    PhoneSim phone;
    RC_ASSERT(phone.Start());
    phone.Configure([&](PhoneModel& m) { m.SetEchoCommand(plan.echo); });
    phone.SetSchedule(plan.schedule);
    Run run = RunHost(phone.DevicePath());
    // A restart ended the first host mid-answer: the host started behind it is the
    // one whose values count.
    const auto restarted = [&] {
        for (const PhoneSim::LineEvent& e : phone.LineEvents())
            if (e.kind == PhoneSim::LineEvent::Kind::Restarted) return true;
        return false;
    };
    const bool secondHost = restarted();
    std::string firstOut;
    int firstEnded = 0;
    if (secondHost) {
        firstOut = run.out;
        firstEnded = run.waitStatus;
        run = RunHost(phone.DevicePath());
    }
    phone.Stop();

    // What replays this schedule by hand, should it fail.
    const std::string file = std::string(ARTIFACT_DIR) + "/phone-campaign-schedule.txt";
    std::ofstream(file) << plan.schedule.Text();
    RC_LOG() << "phone-sim --echo-command " << EchoName(plan.echo) << " --schedule " << file
             << "  # then adc-panel-host --headless --timeout " << kLimitMs << " --port PTY"
             << (secondHost ? ", and again once the first is ended" : "") << "\n"
             << plan.schedule.Text() << firstOut << run.out;
    for (const PhoneSim::LineEvent& e : phone.LineEvents()) {
        RC_LOG() << "phone-sim: " << e.text << "\n";
        // A host holds its line: a second program never gets it.
        RC_ASSERT(e.kind != PhoneSim::LineEvent::Kind::OpenerGotIt);
    }
    if (secondHost)
        RC_ASSERT(WIFSIGNALED(firstEnded) && WTERMSIG(firstEnded) == plan.schedule.restart->signal);

    RC_ASSERT(run.started);
    RC_ASSERT(run.status == 0 || run.status == 1);
    const std::vector<std::string> values = Values(run.out);
    bool missing = values.size() != 14u;
    for (std::size_t i = 0; i < values.size() && i < Truth().size(); ++i) {
        if (IsNumber(values[i]))
            RC_ASSERT(IsTruth(values[i], i));
        else
            missing = true;
    }
    if (missing) RC_ASSERT(run.status == 1);
    // A table that is there is the whole table.
    RC_ASSERT(values.empty() || values.size() == 14u);
}
