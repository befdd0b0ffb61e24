/*
 * Turns the text that names a card into a CardSpec and a CardSpec back into text. Parse splits the
 * text at its first colon and fills a fresh spec by the form in front of it; the settings of a
 * simulated card go one by one from Simulated to Setting. The helpers throw Wrong with part of a
 * message, and ParseCardSpec catches it at the edge and completes it into a kBadSpec fault.
 * TextInto goes the other way and leaves out simulated settings that equal their defaults.
 */
#include "CardSpec.h"

#include <charconv>
#include <cstdio>
#include <limits>

#include "WdmCardCore.h"

namespace adccard {

namespace {

constexpr const char* kForms =
    "sim:KIND, system, wdm:N, isa:PORT, legacy:PORT, dir:PATH, or wdm, isa, legacy";
constexpr const char* kKinds = "(wdm, isa or legacy)";
constexpr const char* kKeys = "(seed, polls, hold, temperature, sensor, port, duration)";

// Thrown with what is wrong; the parser puts the spec's text before it.
struct Wrong {
    std::string what;
};

std::string Quoted(std::string_view s) { return "\"" + std::string(s) + "\""; }

// A whole number in decimal, or in hexadecimal after 0x where `hex`: the whole text.
bool WholeNumber(std::string_view text, bool hex, unsigned long long highest, unsigned long long& value)
{
    int base = 10;
    // The prefix counts only with something after it: a bare "0x" stays decimal, where reading
    // stops at the x and the end check below refuses it.
    if (hex && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    // Tested after the prefix is gone, so "0x-3" is refused just as "-3" is.
    if (text.empty() || text.front() == '+' || text.front() == '-') return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // Reading must reach the end of the text, so "12a" fails although from_chars reads 12 from it.
    // A number too large for the type comes back as an error, not as a wrapped value.
    return error == std::errc() && end == text.data() + text.size() && value <= highest;
}

// `name` serves the message alone. `highest` is what lets callers narrow the result: with
// 0xFFFFFFFF, 4294967296 is refused instead of becoming 0 in a 32-bit field.
unsigned long long Whole(std::string_view name, std::string_view text, unsigned long long highest)
{
    unsigned long long value = 0;
    if (WholeNumber(text, false, highest, value)) return value;
    throw Wrong{std::string(name) + " " + Quoted(text) + " is not a whole number from 0 to " +
                std::to_string(highest)};
}

// "0x300" and "768" both give 768. The limit of 0xFFFF also keeps the cast to int exact.
int PortBase(std::string_view text)
{
    unsigned long long value = 0;
    if (WholeNumber(text, true, 0xFFFF, value)) return static_cast<int>(value);
    throw Wrong{"port " + Quoted(text) + " is not a port base from 0 to 0xFFFF (such as 0x300 or 768)"};
}

// A temperature: digits with a sign and a fraction, nothing else.
double Celsius(std::string_view text)
{
    const double lowest = WdmCardCore::LowestTemperature(), highest = WdmCardCore::HighestTemperature();
    double value = 0;
    // The minus is set aside for the character checks only; from_chars below reads the whole text,
    // sign included.
    std::string_view digits = text.substr(!text.empty() && text.front() == '-' ? 1 : 0);
    // Refuses an empty text, a lone "-", and a point with no digit on one side, such as ".5" or
    // "5.".
    bool plain = !digits.empty() && digits.front() != '.' && digits.back() != '.';
    // from_chars would also take "1e3", "inf" and "nan", so the characters are limited first.
    // "1.2.3" passes here but fails below, because reading stops at the second point.
    for (char c : digits) plain = plain && ((c >= '0' && c <= '9') || c == '.');
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (plain && error == std::errc() && end == text.data() + text.size() && value >= lowest &&
        value <= highest)
        return value;
    char range[64];
    std::snprintf(range, sizeof range, "%g to %g", lowest, highest);
    throw Wrong{"temperature " + Quoted(text) + " is not a temperature from " + range + " degrees Celsius"};
}

// The name is copied into a string because a string_view need not end in a null. Callers keep the
// address of the result in spec.kind, so the kind must outlive the specs that point to it.
const CardKind& KindNamed(std::string_view name)
{
    const CardKind* kind = FindCardKind(std::string(name).c_str());
    if (!kind) throw Wrong{"unknown card kind " + Quoted(name) + " " + kKinds};
    return *kind;
}

// spec.kind must be set before this is called, since the sensor and port settings are checked
// against it. Simulated does so, as the kind stands before the "?".
void Setting(CardSpec& spec, std::string_view key, std::string_view value)
{
    SimulatedWorld& w = spec.world;
    const CardKind& kind = *spec.kind;
    if (key == "seed") {
        w.seed = static_cast<std::uint32_t>(Whole(key, value, 0xFFFFFFFFull));
    } else if (key == "polls") {
        w.polls = static_cast<unsigned>(Whole(key, value, 0xFFFFFFFFull));
    } else if (key == "hold") {
        if (value != "0" && value != "1") throw Wrong{"hold " + Quoted(value) + " is not 0 or 1"};
        w.hold = value == "1";
    } else if (key == "temperature") {
        w.temperature = Celsius(value);
    } else if (key == "sensor") {
        const SensorKind* sensor = FindSensorKind(std::string(value).c_str());
        if (!sensor) throw Wrong{"sensor " + Quoted(value) + " is not pt100, analog or tsic"};
        if (!ServesSensor(kind, sensor->code))
            throw Wrong{std::string("the ") + kind.title + " has no " + sensor->title +
                        "; it has a PT100 only"};
        w.sensor = sensor->code;
    } else if (key == "port") {
        // Refused rather than ignored: TextInto writes a port for port cards alone, so the setting
        // would be lost from the text.
        if (!kind.portCard)
            throw Wrong{std::string("port belongs to the port cards (isa, legacy), not the ") + kind.title};
        spec.port = PortBase(value);
    } else if (key == "duration") {
        w.duration = static_cast<std::uint32_t>(Whole(key, value, 0xFFFFFFFFull));
    } else {
        throw Wrong{"unknown setting " + Quoted(key) + " " + kKeys};
    }
}

// For "isa?port=0x300&seed=7" the kind is isa, then the loop passes on port=0x300 and seed=7. The
// source is left at its default, kSimulated.
void Simulated(CardSpec& spec, std::string_view rest)
{
    const std::size_t question = rest.find('?');
    const std::string_view name = rest.substr(0, question);
    if (name.empty()) throw Wrong{std::string("no card kind after \"sim:\" ") + kKinds};
    spec.kind = &KindNamed(name);
    if (question == std::string_view::npos) return;
    std::string_view settings = rest.substr(question + 1);
    if (settings.empty()) throw Wrong{"no setting after \"?\""};
    // The keys so far, each between commas, as in ",port,,seed,". The commas make the search match
    // a whole key and not a part of a longer one.
    std::string seen;
    for (;;) {
        const std::size_t amp = settings.find('&');
        const std::string_view one = settings.substr(0, amp);
        const std::size_t eq = one.find('=');
        // Also catches a trailing "&": after "seed=7&" the loop runs once more on an empty rest.
        if (one.empty()) throw Wrong{"an empty setting between \"&\"s"};
        if (eq == std::string_view::npos) throw Wrong{"setting " + Quoted(one) + " has no value (KEY=VALUE)"};
        const std::string key(one.substr(0, eq));
        if (seen.find("," + key + ",") != std::string::npos) throw Wrong{key + " is given twice"};
        seen += "," + key + ",";
        Setting(spec, key, one.substr(eq + 1));
        if (amp == std::string_view::npos) return;
        settings.remove_prefix(amp + 1);
    }
}

CardSpec Parse(std::string_view text, BareKind bare)
{
    CardSpec spec;
    if (text.empty()) throw Wrong{std::string("no card named; expected ") + kForms};
    // Only the first colon splits, so a folder path may contain further colons.
    const std::size_t colon = text.find(':');
    const std::string_view form = text.substr(0, colon);
    const std::string_view rest =
        colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
    if (colon == std::string_view::npos) {
        if (text == "system") {
            spec.source = CardSource::kSystem;
            return spec;
        }
        const CardKind* kind = FindCardKind(std::string(text).c_str());
        if (!kind) throw Wrong{std::string("unknown card; expected ") + kForms};
        spec.kind = kind;
        // For BareKind::kSystem, "isa" becomes a real port card at the default base 0x240 and
        // "wdm" the system card with index 0. Otherwise the spec keeps its default source, the
        // simulated card.
        if (bare == BareKind::kSystem) spec.source = kind->portCard ? CardSource::kPort : CardSource::kSystem;
        return spec;
    }
    if (form == "sim") {
        Simulated(spec, rest);
    } else if (form == "wdm") {
        spec.source = CardSource::kSystem;
        // "wdm:" with nothing after it is refused here, as an empty text is no whole number.
        // "wdm:0" gives the same spec as "system".
        spec.index = static_cast<unsigned>(Whole("card index", rest, 0xFFFFFFFFull));
    } else if (form == "isa" || form == "legacy") {
        spec.source = CardSource::kPort;
        spec.kind = &KindNamed(form);
        // PortBase would refuse an empty text too; this test gives the clearer message.
        if (rest.empty()) throw Wrong{"no port base after " + Quoted(std::string(form) + ":")};
        spec.port = PortBase(rest);
    } else if (form == "dir") {
        if (rest.empty()) throw Wrong{"no device folder after \"dir:\""};
        spec.source = CardSource::kFolder;
        spec.folder = std::string(rest);
    } else {
        throw Wrong{"unknown card " + Quoted(form) + "; expected " + kForms};
    }
    return spec;
}

// Writes "?" before the first setting and "&" before later ones. Values go in unescaped, so they
// must not contain "&".
void Add(std::string& text, bool& first, const char* key, const std::string& value)
{
    text += first ? '?' : '&';
    first = false;
    text += key;
    text += '=';
    text += value;
}

std::string Port(int port)
{
    char t[16];
    std::snprintf(t, sizeof t, "0x%X", unsigned(port));
    return t;
}

std::string Number(double value)
{
    // to_chars gives the shortest digits that read back as the same double, whatever the locale;
    // "%g" would round to six digits.
    char t[32];
    const auto [end, error] = std::to_chars(t, t + sizeof t, value);
    return error == std::errc() ? std::string(t, end) : std::to_string(value);
}

}  // namespace

bool ParseCardSpec(std::string_view text, BareKind bare, CardSpec& spec, SessionFault& fault) noexcept
{
    try {
        // The caller's spec is assigned after Parse has returned, so a text that fails to parse
        // leaves it as it was.
        spec = Parse(text, bare);
        return true;
    } catch (const Wrong& wrong) {
        fault.kind = SessionError::kBadSpec;
        fault.message = "card " + Quoted(text) + ": " + wrong.what;
    } catch (const std::exception&) {
        // Takes standard exceptions such as std::bad_alloc. Wrong does not derive from
        // std::exception and so needs its own handler above.
        fault.kind = SessionError::kBadSpec;
        fault.message = "card " + Quoted(text) + ": cannot be read";
    }
    return false;
}

void CardSpec::TextInto(std::string& text) const
{
    const char* name = kind ? kind->name : "wdm";
    switch (source) {
    case CardSource::kSystem:
        // Index 0 has two spellings, "system" and "wdm:0"; the first is the canonical one.
        text = index == 0 ? "system" : "wdm:" + std::to_string(index);
        return;
    case CardSource::kFolder:
        text = "dir:" + folder;
        return;
    case CardSource::kPort:
        text = std::string(name) + ":" + Port(port);
        return;
    case CardSource::kPlatform:
        text = std::string("platform:") + name;
        return;
    case CardSource::kSimulated:
        break;
    }
    // Comparing with a fresh world keeps the defaults in one place, the struct itself. A simulated
    // isa card with seed 7 and port 0x300 reads "sim:isa?seed=7&port=0x300", whatever order the
    // settings were given in.
    const SimulatedWorld defaults;
    text = std::string("sim:") + name;
    bool first = true;
    if (world.seed != defaults.seed) Add(text, first, "seed", std::to_string(world.seed));
    if (world.polls != defaults.polls) Add(text, first, "polls", std::to_string(world.polls));
    if (world.hold) Add(text, first, "hold", "1");
    if (world.temperature != defaults.temperature) Add(text, first, "temperature", Number(world.temperature));
    if (world.sensor != defaults.sensor) {
        const SensorKind* sensor = SensorKindOf(world.sensor);
        Add(text, first, "sensor", sensor ? sensor->name : std::to_string(world.sensor));
    }
    // Setting refuses a port for other kinds, so writing one for them would give a text that does
    // not parse.
    if (kind && kind->portCard && port != kDefaultPortBase) Add(text, first, "port", Port(port));
    if (world.duration != 0) Add(text, first, "duration", std::to_string(world.duration));
}

}  // namespace adccard
