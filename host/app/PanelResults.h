#pragma once
// Reads a shown panel through the presenter contract: finds controls by name and
// the panel's result edits (its read-only edits) with what stands beside them.

#include <string>
#include <vector>

#include "Presenter.h"

namespace adchost {

struct PanelResult {
    std::string name;     // the edit's component name
    std::string group;    // caption of the group box it sits in
    std::string column;   // the bold heading above its column
    std::string caption;  // the label just left of it
    std::string value;    // the edit's text
    std::string unit;     // the label just right of it
};

// The first control named `name` in the tree under `root`, or null.
vcl::ControlView* FindControl(vcl::ControlView& root, const std::string& name);

// Every read-only edit, by group box (in creation order), column (left to right),
// then row (top to bottom). Texts as the panel holds them (CP1252).
std::vector<PanelResult> CollectResults(vcl::ControlView& form);

// True when the result shows a measured value: a number, not "No value received"
// or "Invalid Pullup Current".
bool HoldsValue(const PanelResult& result);

// The results as a table for a terminal (UTF-8), one row per result.
std::string FormatResults(const std::vector<PanelResult>& results);

}  // namespace adchost
