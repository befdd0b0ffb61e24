/*
 * Reads a phone script from text, writes one back as text and draws random ones from a seed.
 * ParsePhoneSchedule splits the text into lines and words, takes the command number itself and
 * leaves the settings after it to Step. Text writes the same words that Step reads, so a new
 * setting has to be added to both. The parser adds to the schedule it is given and keeps what it
 * read before an error, so a caller wanting a fresh schedule passes an empty one.
 */
#include "PhoneSchedule.h"

#include <charconv>
#include <random>
#include <sstream>
#include <vector>

namespace adchost {

namespace {

// An hour in milliseconds; it also bounds the command numbers in the text.
constexpr long long kLongestMs = 3600000;

// The whole text must be a number within the two limits, which are themselves allowed: 5ms, an
// empty text and a value that overflows all fail.
bool Number(std::string_view text, long long lowest, long long highest, long long& value)
{
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty() && value >= lowest &&
           value <= highest;
}

bool Step(const std::vector<std::string>& words, PhoneStep& step, std::string& why)
{
    // Word 0 is the command number, which the caller reads. A setting given twice keeps its last
    // value.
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
                step.unsolicited = true;
            else {
                why = "unknown word '" + w + "'";
                return false;
            }
            continue;
        }
        const std::string value = w.substr(eq + 1);
        const bool code = key == "cme";
        // The value is checked before the key is recognised: foo=x is refused for its value, foo=5
        // as an unknown word.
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

std::string PhoneSchedule::Text() const
{
    std::ostringstream out;
    for (const auto& [n, s] : steps) {
        out << n;
        // A delay of 0 is written because it overrides the usual delay, while a late of 0 adds
        // nothing and is left out.
        if (s.delay) out << " delay=" << s.delay->count();
        if (s.late.count() > 0) out << " late=" << s.late.count();
        if (s.pieces) out << " pieces=" << s.pieces->count();
        if (s.cme) out << " cme=" << *s.cme;
        if (s.silence) out << " silence";
        if (s.noEcho) out << " noecho";
        if (s.unsolicited) out << " unsolicited";
        out << "\n";
    }
    if (hangupAt) out << "hangup " << *hangupAt << "\n";
    return out.str();
}

bool ParsePhoneSchedule(const std::string& text, PhoneSchedule& schedule, std::string& error)
{
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Blank and comment lines count too, so that the number in an error matches the text.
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
        if (w[0] == "hangup") {
            if (w.size() != 2 || !Number(w[1], 0, kLongestMs, n))
                return fail("hangup needs a command number");
            schedule.hangupAt = static_cast<std::size_t>(n);
            continue;
        }
        if (!Number(w[0], 0, kLongestMs, n))
            return fail("a step starts with its command number, not '" + w[0] + "'");
        PhoneStep step;
        std::string why;
        if (!Step(w, step, why)) return fail(why);
        // A second line for the same command replaces the first whole; the two are not merged.
        schedule.steps[static_cast<std::size_t>(n)] = step;
    }
    return true;
}

PhoneSchedule RandomPhoneSchedule(std::uint64_t seed, std::size_t commands, std::chrono::milliseconds longest)
{
    // The seed fixes the sequence of draws, so adding, removing or reordering one below changes
    // what existing seeds produce.
    std::mt19937_64 random(seed);
    auto chance = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(random) < percent; };
    auto upTo = [&](std::chrono::milliseconds most) {
        return std::chrono::milliseconds(std::uniform_int_distribution<long long>(0, most.count())(random));
    };
    PhoneSchedule schedule;
    for (std::size_t n = 0; n < commands; ++n) {
        PhoneStep s;
        // With longest at 1000 ms, delay reaches 250, late 3000 and pieces 2000.
        if (chance(30)) s.delay = upTo(longest / 4);
        if (chance(8)) s.late = upTo(3 * longest);
        if (chance(5)) s.pieces = upTo(2 * longest);
        if (chance(4)) s.cme = static_cast<int>(upTo(std::chrono::milliseconds(999)).count());
        s.silence = chance(3);
        s.noEcho = chance(5);
        s.unsolicited = chance(5);
        // A late drawn as 0 does not make a step by itself, but a delay of 0 does.
        if (s.delay || s.late.count() > 0 || s.pieces || s.cme || s.silence || s.noEcho || s.unsolicited)
            schedule.steps[n] = s;
    }
    // The draw can give the value of commands itself, so the hangup may fall just after the last
    // command that can have a step.
    if (chance(15))
        schedule.hangupAt = static_cast<std::size_t>(upTo(std::chrono::milliseconds(commands)).count());
    return schedule;
}

}  // namespace adchost
