/*
 * Turns the property texts of one device into typed settings and refuses what the card cannot
 * serve. One fetches a property's single text, Whole makes a number of it, and
 * ParseDeviceProperties checks it and stores the result; a refusal leaves as a PropertyError
 * carrying the property's name. The card type is settled first, because the port range, the
 * sensors and the use of a driver's folder depend on it. The table of descriptions takes no part
 * in the parsing.
 */
#include "DeviceProperties.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "CardKind.h"
#include "ProgramCommandLine.h"

namespace adctango {

namespace {

// The defaults here are only texts to show. Those that apply are the member initialisers of
// DeviceProperties, so a changed default must be changed in both places; 576 here is the 0x240
// there.
const PropertyInfo kProperties[] = {
    {"CardType", "The card: 301 legacy port card, 302 ISA register card, 303 WDM card", "303"},
    {"PortBase", "The port cards' base port (decimal, or hexadecimal after 0x)", "576"},
    {"DeviceRoot", "The folder the WDM card's driver serves in, as ADC_DEVICE_ROOT names it",
     "the system's: ADC_DEVICE_ROOT, else /dev/adc"},
    {"Simulated",
     "A seed (0 to 4294967295), or yes: the simulated card in the server's own process, no card and no "
     "driver; no, false, off, none or not set: the real card",
     "no"},
    {"Sensor", "The temperature sensor Temperature reads: pt100, analog or tsic", "pt100"},
};

const char kCardTypes[] = "301 legacy port card, 302 ISA register card or 303 WDM card";

std::string Quoted(const std::string& text) { return '"' + text + '"'; }

std::string Lower(std::string text)
{
    // tolower is undefined for a negative char, so each byte goes through unsigned char first.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string Hex(long long value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", value);
    return text;
}

// The one value of `name`, or none when the property is not set or empty.
std::optional<std::string> One(const PropertyValues& values, const char* name)
{
    const auto found = values.find(name);
    if (found == values.end() || found->second.empty()) return std::nullopt;
    const std::vector<std::string>& all = found->second;
    // The count is checked before emptiness, so two empty values are refused while a single empty
    // one counts as not set.
    if (all.size() > 1) {
        std::string listed;
        for (const std::string& v : all) listed += (listed.empty() ? "" : ", ") + Quoted(v);
        throw PropertyError(name, std::string(name) + " has " + std::to_string(all.size()) + " values (" +
                                      listed + "): it takes one");
    }
    if (all.front().empty()) return std::nullopt;
    return all.front();
}

// `wanted` ends the message with what would be accepted. Only the form of the number is checked
// here; its range is left to the caller, who gets the full long long for it.
long long Whole(const char* name, const std::string& text, const std::string& wanted)
{
    const std::optional<long long> value = adccmdline::WholeNumber(text);
    if (!value)
        throw PropertyError(name,
                            std::string(name) + " " + Quoted(text) + " is not a whole number: " + wanted);
    return *value;
}

}  // namespace

const PropertyInfo* DevicePropertyInfo(std::size_t& count)
{
    count = sizeof kProperties / sizeof kProperties[0];
    return kProperties;
}

DeviceProperties ParseDeviceProperties(const PropertyValues& values)
{
    DeviceProperties p;
    if (const auto text = One(values, "CardType")) {
        const long long code = Whole("CardType", *text, kCardTypes);
        // Compared as long long, before the cast: 4294967597 is 2^32 + 301 and could pass for 301
        // once cut to an int.
        if (code != kAdcLegacyCard && code != kAdcIsaCard && code != kAdcWdmCard)
            throw PropertyError("CardType", "CardType " + *text + " is no card type: " + kCardTypes);
        p.cardType = static_cast<int>(code);
    }
    const adccard::CardKind& kind = adccard::CardKindOf(p.cardType);

    // A port card's last port must not pass 0xFFFF, so the highest base is lower by the window
    // less one: with 16 ports, say, 0xFFFF - 15 = 0xFFF0, whose ports run from 0xFFF0 to 0xFFFF.
    if (const auto text = One(values, "PortBase")) {
        // The WDM card takes no ports, but a base outside the port space is a mistake all the same.
        const long long highest = 0xFFFF - (kind.portCard ? static_cast<long long>(kind.portWindow) - 1 : 0);
        const std::string range = "0 to " + Hex(highest);
        const long long base = Whole("PortBase", *text, range);
        if (base < 0 || base > highest)
            throw PropertyError(
                "PortBase", "PortBase " + *text + " is outside " + range +
                                (kind.portCard ? std::string(", where the ") + kind.title + "'s " +
                                                     std::to_string(kind.portWindow) + " ports end by 0xFFFF"
                                               : std::string()));
        p.portBase = static_cast<int>(base);
    }

    if (const auto text = One(values, "DeviceRoot")) p.deviceRoot = *text;

    if (const auto text = One(values, "Simulated")) {
        // Lowered only to compare it with the words; the message quotes the text as it was given.
        const std::string word = Lower(*text);
        if (word == "yes" || word == "true" || word == "on") {
            p.simulatedSeed = 1;
        } else if (word != "no" && word != "false" && word != "off" && word != "none") {
            // 0 is a seed like any other: the optional is then set, holding 0, and the simulated
            // card is chosen. The range is tested before the cast because 4294967296 would become
            // seed 0.
            const std::optional<long long> seed = adccmdline::WholeNumber(*text);
            if (!seed || *seed < 0 || *seed > 0xFFFFFFFFLL)
                throw PropertyError("Simulated",
                                    "Simulated " + Quoted(*text) +
                                        " is neither a seed (a whole number from 0 to 4294967295) "
                                        "nor yes or no");
            p.simulatedSeed = static_cast<std::uint32_t>(*seed);
        }
    }

    if (const auto text = One(values, "Sensor")) {
        const adccard::SensorKind* sensor = adccard::FindSensorKind(Lower(*text).c_str());
        if (!sensor)
            throw PropertyError("Sensor", "Sensor " + Quoted(*text) + " is no sensor: pt100, analog or tsic");
        if (!adccard::ServesSensor(kind, sensor->code))
            throw PropertyError(
                "Sensor", "Sensor " + Quoted(*text) + ": the " + kind.title + " has no " + sensor->title);
        // The name from the sensor table is kept, not the text given, so PT100 and pt100 give the
        // same setting.
        p.sensor = sensor->name;
    }

    // Properties that cannot both hold: one of them would be silently ignored.
    if (!p.deviceRoot.empty() && p.simulatedSeed)
        throw PropertyError("DeviceRoot", "DeviceRoot " + Quoted(p.deviceRoot) + " and Simulated " +
                                              Quoted(*One(values, "Simulated")) +
                                              " contradict each other: the simulated card has no driver");
    if (!p.deviceRoot.empty() && kind.portCard)
        throw PropertyError("DeviceRoot", "DeviceRoot " + Quoted(p.deviceRoot) +
                                              " names a driver's folder, but the " + kind.title +
                                              " is reached by port I/O at PortBase");
    return p;
}

}  // namespace adctango
