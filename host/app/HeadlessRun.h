#pragma once
// The host without a window: show the panel (which opens the sensors and reads
// every channel once), read the results, close the panel.

#include <string>
#include <vector>

#include "PanelHost.h"
#include "PanelResults.h"

namespace adchost {

struct HeadlessOutcome {
    bool ok = false;
    std::string error;    // why the run could not be made
    std::string caption;  // the panel's caption (CP1252)
    std::vector<PanelResult> results;
    std::vector<std::string> messages;      // message boxes the panel showed
    std::vector<std::string> helpRequests;  // help keywords it asked for
};

// `host` must be attached. Uses the host's global application object, with a
// headless presenter lent to it for the run.
HeadlessOutcome RunHeadless(PanelHost& host);

}  // namespace adchost
