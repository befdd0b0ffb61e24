/*
 * Turns the text of a phone script into a PhoneSchedule and back, and draws random schedules from
 * a seed. ParsePhoneSchedule reads line by line: hangup, opener and restart lines set their own
 * fields, and the words of another line go through Step into a PhoneStep stored under its command
 * number. Two tables tie the words for places and line ends to their enum values, and reading,
 * writing and drawing share them. The functions keep no state between calls.
 */
#include "PhoneSchedule.h"

#include <signal.h>

#include <charconv>
#include <random>
#include <sstream>
#include <vector>

namespace adchost {

namespace {

constexpr long long kLongestMs = 3600000;

// Accepts text only when from_chars consumes all of it and the result lies within both bounds, so
// "12x", "+5" and an empty text are refused. A number out of bounds is still stored in value, so
// it counts only after true.
bool Number(std::string_view text, long long lowest, long long highest, long long& value)
{
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty() && value >= lowest &&
           value <= highest;
}

struct Named {
    const char* name;
    UrcPlace place;
};
constexpr Named kUrcPlaces[] = {{"before", UrcPlace::BeforeEcho},
                                {"echo", UrcPlace::AfterEcho},
                                {"value", UrcPlace::AfterValue},
                                {"end", UrcPlace::AfterFinal}};

struct NamedEnds {
    const char* name;
    LineEnds ends;
};
// CrLf has to stay first: RandomPhoneSchedule picks from rows 1 to 3 to get a form other than the
// usual one.
constexpr NamedEnds kEnds[] = {
    {"crlf", LineEnds::CrLf}, {"cr", LineEnds::Cr}, {"lf", LineEnds::Lf}, {"lfcr", LineEnds::LfCr}};

// Appends in the order written, repeats included: "echo,end,echo" gives three places. Places found
// before an unknown word stay in the vector; the caller then drops the whole step.
bool Places(const std::string& value, std::vector<UrcPlace>& places)
{
    std::istringstream in(value);
    for (std::string word; std::getline(in, word, ',');) {
        bool known = false;
        for (const Named& n : kUrcPlaces)
            if (word == n.name) {
                places.push_back(n.place);
                known = true;
            }
        if (!known) return false;
    }
    return !places.empty();
}

// Starts at word 1 because word 0 is the command number, which the caller has checked. A repeated
// delay keeps the last value, while urc and unsolicited add further places.
bool Step(const std::vector<std::string>& words, PhoneStep& step, std::string& why)
{
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& w = words[i];
        const auto eq = w.find('=');
        const std::string key = w.substr(0, eq);
        long long n = 0;
        if (eq == std::string::npos) {
            if (key == "silence")
                step.silence = true;
            else if (key == "noecho")
                step.noEcho = true;
            else if (key == "unsolicited")
                step.urcs.push_back(UrcPlace::AfterEcho);
            else if (key == "reset")
                step.reset = true;
            else {
                why = "unknown word '" + w + "'";
                return false;
            }
            continue;
        }
        const std::string value = w.substr(eq + 1);
        if (key == "urc") {
            if (!Places(value, step.urcs)) {
                why = "urc needs before, echo, value or end (several apart by commas), not '" + value + "'";
                return false;
            }
            continue;
        }
        if (key == "ends") {
            bool known = false;
            for (const NamedEnds& e : kEnds)
                if (value == e.name) {
                    step.ends = e.ends;
                    known = true;
                }
            if (!known) {
                why = "ends needs crlf, cr, lf or lfcr, not '" + value + "'";
                return false;
            }
            continue;
        }
        const bool code = key == "cme";
        // The number is checked before the key is known, so an unknown key reaches the unknown
        // word message only with a good number. cme has the tighter limit: cme=70000 fails while
        // delay=70000 passes.
        if (!Number(value, 0, code ? 65535 : kLongestMs, n)) {
            why = key + " needs " + (code ? "a code between 0 and 65535" : "milliseconds") + ", not '" +
                  value + "'";
            return false;
        }
        const std::chrono::milliseconds ms(n);
        if (key == "delay")
            step.delay = ms;
        else if (key == "late")
            step.late = ms;
        else if (key == "pieces")
            step.pieces = ms;
        else if (key == "split")
            step.split = ms;
        else if (code)
            step.cme = static_cast<int>(n);
        else {
            why = "unknown word '" + w + "'";
            return false;
        }
    }
    return true;
}

}  // namespace

// Goes round the six lines by remainder: command 0 gives RING, 4 gives NO CARRIER and 6 gives RING
// again.
const char* UnsolicitedLineFor(std::size_t n)
{
    static const char* const lines[] = {"RING",        "+CREG: 1",   "+CMTI: \"SM\",3",
                                        "+CSQ: 17,99", "NO CARRIER", "+CIEV: 7,1"};
    return lines[n % std::size(lines)];
}

int RestartSignal(const std::string& name)
{
    if (name == "TERM") return SIGTERM;
    if (name == "INT") return SIGINT;
    if (name == "KILL") return SIGKILL;
    return 0;
}

const char* RestartSignalName(int signal)
{
    switch (signal) {
    case SIGTERM:
        return "TERM";
    case SIGINT:
        return "INT";
    case SIGKILL:
        return "KILL";
    default:
        return "?";
    }
}

// Writes steps in ascending command number, as the map holds them, then the events. An optional
// field is written even at zero, since delay=0 replaces the usual delay and so differs from none;
// late only adds, so its zero is left out.
std::string PhoneSchedule::Text() const
{
    std::ostringstream out;
    for (const auto& [n, s] : steps) {
        out << n;
        if (s.delay) out << " delay=" << s.delay->count();
        if (s.late.count() > 0) out << " late=" << s.late.count();
        if (s.pieces) out << " pieces=" << s.pieces->count();
        if (s.cme) out << " cme=" << *s.cme;
        if (s.silence) out << " silence";
        if (s.noEcho) out << " noecho";
        for (std::size_t i = 0; i < s.urcs.size(); ++i)
            for (const Named& p : kUrcPlaces)
                if (p.place == s.urcs[i]) out << (i == 0 ? " urc=" : ",") << p.name;
        if (s.split) out << " split=" << s.split->count();
        if (s.ends != LineEnds::CrLf)
            for (const NamedEnds& e : kEnds)
                if (e.ends == s.ends) out << " ends=" << e.name;
        if (s.reset) out << " reset";
        out << "\n";
    }
    if (hangupAt) out << "hangup " << *hangupAt << "\n";
    if (openerAt) out << "opener " << *openerAt << "\n";
    if (restart) out << "restart " << restart->at << " " << RestartSignalName(restart->signal) << "\n";
    return out.str();
}

// Adds to the schedule passed in without clearing it: a second line for the same command replaces
// the earlier step whole, and lines read before an error stay. Use a fresh schedule when only the
// text's own steps should count.
bool ParsePhoneSchedule(const std::string& text, PhoneSchedule& schedule, std::string& error)
{
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;) w.push_back(word);
        if (w.empty() || w[0].starts_with("#")) continue;
        auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        };
        long long n = 0;
        if (w[0] == "hangup" || w[0] == "opener") {
            if (w.size() != 2 || !Number(w[1], 0, kLongestMs, n))
                return fail(w[0] + " needs a command number");
            (w[0] == "hangup" ? schedule.hangupAt : schedule.openerAt) = static_cast<std::size_t>(n);
            continue;
        }
        if (w[0] == "restart") {
            if (w.size() != 3 || !Number(w[1], 0, kLongestMs, n) || RestartSignal(w[2]) == 0)
                return fail("restart needs a command number and TERM, INT or KILL");
            schedule.restart = PhoneRestart{static_cast<std::size_t>(n), RestartSignal(w[2])};
            continue;
        }
        if (!Number(w[0], 0, kLongestMs, n))
            return fail("a step starts with its command number, not '" + w[0] + "'");
        PhoneStep step;
        std::string why;
        if (!Step(w, step, why)) return fail(why);
        schedule.steps[static_cast<std::size_t>(n)] = step;
    }
    return true;
}

// One generator serves all draws in a fixed order, so adding or moving a draw changes what a seed
// gives. longest must not be negative, as upTo draws from 0 upwards. With longest at 200 ms, delay
// reaches 50, late 600 and pieces 400. No restart is drawn.
PhoneSchedule RandomPhoneSchedule(std::uint64_t seed, std::size_t commands, std::chrono::milliseconds longest)
{
    std::mt19937_64 random(seed);
    auto chance = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(random) < percent; };
    auto upTo = [&](std::chrono::milliseconds most) {
        return std::chrono::milliseconds(std::uniform_int_distribution<long long>(0, most.count())(random));
    };
    PhoneSchedule schedule;
    for (std::size_t n = 0; n < commands; ++n) {
        PhoneStep s;
        if (chance(30)) s.delay = upTo(longest / 4);
        if (chance(8)) s.late = upTo(3 * longest);
        if (chance(5)) s.pieces = upTo(2 * longest);
        if (chance(4)) s.cme = static_cast<int>(upTo(std::chrono::milliseconds(999)).count());
        s.silence = chance(3);
        s.noEcho = chance(5);
        for (const Named& p : kUrcPlaces)
            if (chance(3)) s.urcs.push_back(p.place);
        if (chance(5)) s.split = upTo(std::chrono::milliseconds(30));
        if (chance(5)) s.ends = kEnds[std::uniform_int_distribution<int>(1, 3)(random)].ends;
        s.reset = chance(1);
        // Commands that nothing was drawn for get no entry. A late of 0 counts as nothing, but a
        // delay of 0 is kept because it is set.
        if (s.delay || s.late.count() > 0 || s.pieces || s.cme || s.silence || s.noEcho || !s.urcs.empty() ||
            s.split || s.ends != LineEnds::CrLf || s.reset)
            schedule.steps[n] = s;
    }
    // At most one event is drawn: an opener gets its chance only when there is no hangup. upTo
    // includes its upper end, so the number may equal commands, one past the last step.
    if (chance(15))
        schedule.hangupAt = static_cast<std::size_t>(upTo(std::chrono::milliseconds(commands)).count());
    else if (chance(10))
        schedule.openerAt = static_cast<std::size_t>(upTo(std::chrono::milliseconds(commands)).count());
    return schedule;
}

}  // namespace adchost
