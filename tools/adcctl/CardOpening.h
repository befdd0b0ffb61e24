#pragma once
// The card a command runs on: the system's own, one a driver serves under a
// folder, or a simulated card set up from the --sim- options; and what is said
// when ADConfig cannot have it.

#include <memory>
#include <ostream>
#include <string>

#include "AdcPlatform.h"
#include "AdcctlOptions.h"
#include "DeviceAccess.h"

class SimWdmCard;

namespace adctools {

struct SimPortCards;
struct SystemUnder;

// What the commands run on: the system's platform, or a simulated card.
struct Target {
    Target();
    Target(Target&&) noexcept;
    ~Target();

    int code = 0;  // the card type code of the kind the line names
    std::unique_ptr<SimWdmCard> wdm;
    std::unique_ptr<SimPortCards> portCards;
    std::unique_ptr<SystemUnder> systemUnder;
    AdcPlatform* platform = nullptr;
};

// The machine refuses the port card's window: say why and what would help.
struct PortsRefused {
    std::string message;
};

// Throws PortsRefused, or UsageError for a --device-root that cannot be used.
Target MakeTarget(const Options& o);

// Says so when `status` is a failure.
bool Failed(std::ostream& err, const char* operation, int status);

// Why no card could be had, where the device layer knows; nothing when it does not.
void ExplainNoCard(std::ostream& err, const DeviceAccess::Failure& why);

// Configuring is where the card is first looked for and opened.
bool ConfigFailed(std::ostream& err, const Target& t, int status);

}  // namespace adctools
