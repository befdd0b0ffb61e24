#pragma once
// An SVG plot of an acquisition: word 1 and word 2 against the point index, each
// in a panel of its own (their scales differ by orders of magnitude), with axes,
// tick labels, titles and a legend.

#include <ostream>
#include <string>
#include <vector>

#include "AdcTypes.h"

namespace adctools {

struct PlotSeries {
    std::string name;
    const std::vector<adc_ulong>* values;  // the card library's data words
    std::string colour;
};

void WriteSvgPlot(std::ostream& svg, const std::string& title, const std::vector<PlotSeries>& series);

// A step of 1, 2 or 5 times a power of ten giving about `ticks` ticks over `range`.
double NiceStep(double range, int ticks);

}  // namespace adctools
