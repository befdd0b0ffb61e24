#pragma once
// The AdcCard device's properties, read strictly: each holds one value, a
// number is a whole number with nothing around it (decimal, or hexadecimal
// after 0x), and a value the device cannot serve is refused with the property
// named. Nothing is taken for a default but a property that is not set (or set
// to an empty text), so a mistyped value never serves a card other than the
// one meant, and never the simulated card in place of a real one.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "AdcCodes.h"

namespace adctango {

// One property the device reads: what Jive's wizard and --help show of it.
struct PropertyInfo {
    const char* name;
    const char* description;
    const char* defaultValue;  // as the wizard shows it
};

// Every property, in the order the docs list them.
const PropertyInfo* DevicePropertyInfo(std::size_t& count);

// What the database (or the server's file) holds, by property name: the
// property's values. A property that is not set has no entry.
using PropertyValues = std::map<std::string, std::vector<std::string>>;

struct DeviceProperties {
    int cardType = kAdcWdmCard;
    int portBase = 0x240;    // the port cards' base
    std::string deviceRoot;  // empty: the system's (ADC_DEVICE_ROOT, else /dev/adc)
    // Set: the in-process simulated card with this data seed, no driver.
    std::optional<std::uint32_t> simulatedSeed;
    std::string sensor = "pt100";  // the canonical name: pt100, analog or tsic
};

// A property the device cannot serve; what() names it and says why, e.g.
// `CardType "abc" is not a whole number: 301, 302 or 303`.
class PropertyError : public std::runtime_error {
public:
    PropertyError(std::string property, const std::string& text)
        : std::runtime_error(text), property_(std::move(property))
    {
    }
    const std::string& Property() const { return property_; }

private:
    std::string property_;
};

// The properties `values` hold, with the defaults for those not set. Throws
// PropertyError for the first one that cannot be served (in the order of
// DevicePropertyInfo), or for two that contradict each other. The words of
// Simulated: a seed (0 to 4294967295) or yes/true/on (seed 1) give the
// simulated card; no/false/off/none (any case) do not.
DeviceProperties ParseDeviceProperties(const PropertyValues& values);

}  // namespace adctango
