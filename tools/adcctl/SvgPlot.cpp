/*
 * Writes a complete SVG document as text, one panel per data series stacked from top to bottom.
 * WriteSvgPlot sets the page height from the number of series, then lets Panel draw each one at a
 * running top offset. Panel rounds the value range outwards to tick steps from NiceStep, maps
 * values to page units with two small functions, and draws grid, frame, labels, curve and legend
 * in that order, so that later parts lie over earlier ones. The shared layout constants have to
 * stay in step with the fixed text offsets in Panel.
 */
#include "SvgPlot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace adctools {

namespace {

constexpr double kWidth = 960;
constexpr double kLeft = 100, kRight = 30, kTop = 60;
// The gap holds the axis title, 36 below a panel, and the next panel's legend, which starts 30
// above its own top.
constexpr double kPanelHeight = 260, kPanelGap = 85;
constexpr double kPlotWidth = kWidth - kLeft - kRight;

// Very large and very small values get three significant digits so that labels stay short:
// 12345678 becomes 1.23e+07, while 250000 stays as it is.
std::string Number(double v)
{
    char text[32];
    if (v != 0 && (std::fabs(v) >= 1e7 || std::fabs(v) < 1e-3))
        std::snprintf(text, sizeof text, "%.3g", v);
    else
        std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

// Works in one pass over the input, so the ampersand that a replacement brings in is not escaped
// again.
std::string Escape(const std::string& s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

void Panel(std::ostream& svg, double top, const PlotSeries& s)
{
    const std::vector<adc_ulong>& v = *s.values;
    const std::size_t n = v.size();
    // An empty series keeps this range of 0 to 1 and still gets a frame and ticks.
    double lo = 0, hi = 1;
    if (n) {
        const auto [mn, mx] = std::minmax_element(v.begin(), v.end());
        lo = *mn;
        hi = *mx;
    }
    // A constant series would make the range zero and Y divide by it; values of 5 throughout are
    // drawn on an axis from 5 to 6.
    if (hi <= lo) hi = lo + 1;
    const double yStep = NiceStep(hi - lo, 5);
    // Widens the range to whole steps so that grid lines fall on both borders: 103 to 987 has a
    // step of 200 and becomes 0 to 1000.
    lo = std::floor(lo / yStep) * yStep;
    hi = std::ceil(hi / yStep) * yStep;
    // At least 1, because X divides by it, also for a series of one point or none.
    const double xMax = n > 1 ? double(n - 1) : 1.0;
    const double xStep = NiceStep(xMax, 8);

    auto X = [&](double i) { return kLeft + i / xMax * kPlotWidth; };
    // SVG counts y downwards, so lo lands on the panel's bottom edge and hi on its top.
    auto Y = [&](double y) { return top + kPanelHeight - (y - lo) / (hi - lo) * kPanelHeight; };

    svg << "<g>\n";
    // Grid and ticks.
    for (double y = lo; y <= hi + yStep / 2; y += yStep) {
        svg << "<line x1=\"" << kLeft << "\" x2=\"" << kLeft + kPlotWidth << "\" y1=\"" << Y(y) << "\" y2=\""
            << Y(y) << "\" stroke=\"#e0e0e0\"/>\n";
        svg << "<text x=\"" << kLeft - 8 << "\" y=\"" << Y(y) + 4 << "\" text-anchor=\"end\">" << Number(y)
            << "</text>\n";
    }
    // The half step of slack can put the last tick slightly right of the frame: 1000 points give
    // xMax 999 and step 100, and the tick at 1000 is still drawn.
    for (double x = 0; x <= xMax + xStep / 2; x += xStep) {
        svg << "<line x1=\"" << X(x) << "\" x2=\"" << X(x) << "\" y1=\"" << top + kPanelHeight << "\" y2=\""
            << top + kPanelHeight + 5 << "\" stroke=\"black\"/>\n";
        svg << "<text x=\"" << X(x) << "\" y=\"" << top + kPanelHeight + 18 << "\" text-anchor=\"middle\">"
            << Number(x) << "</text>\n";
    }
    svg << "<rect x=\"" << kLeft << "\" y=\"" << top << "\" width=\"" << kPlotWidth << "\" height=\""
        << kPanelHeight << "\" fill=\"none\" stroke=\"black\"/>\n";
    // Axis labels.
    svg << "<text x=\"" << kLeft + kPlotWidth / 2 << "\" y=\"" << top + kPanelHeight + 36
        << "\" text-anchor=\"middle\">point index</text>\n";
    const double midY = top + kPanelHeight / 2;
    svg << "<text x=\"20\" y=\"" << midY << "\" text-anchor=\"middle\" transform=\"rotate(-90 20 " << midY
        << ")\">" << Escape(s.name) << "</text>\n";

    // The curve: with more points than pixels, each pixel column shows its range.
    svg << "<polyline fill=\"none\" stroke=\"" << s.colour << "\" stroke-width=\"1\" points=\"";
    // The plot is 830 units wide, so up to 1660 points are drawn one by one and longer series are
    // condensed.
    const std::size_t columns = static_cast<std::size_t>(kPlotWidth);
    if (n <= 2 * columns) {
        for (std::size_t i = 0; i < n; ++i) svg << X(double(i)) << ',' << Y(v[i]) << ' ';
    } else {
        for (std::size_t c = 0; c < columns; ++c) {
            // With 8300 points column 3 takes points 30 to 39. A column ends where the next
            // begins, so no point is skipped.
            const std::size_t a = c * n / columns, b = std::max(a + 1, (c + 1) * n / columns);
            const auto [mn, mx] = std::minmax_element(v.begin() + long(a), v.begin() + long(b));
            const double x = X(double(a));
            // Lowest and highest at the same x make a vertical stroke, which keeps a spike of a
            // single point visible.
            svg << x << ',' << Y(*mn) << ' ' << x << ',' << Y(*mx) << ' ';
        }
    }
    svg << "\"/>\n";

    // Legend, above the panel's top right corner, clear of the curve.
    const double lx = kLeft + kPlotWidth - 180, ly = top - 30;
    svg << "<rect x=\"" << lx << "\" y=\"" << ly << "\" width=\"180\" height=\"24\" fill=\"white\" "
        << "stroke=\"#999\"/>\n";
    svg << "<line x1=\"" << lx + 8 << "\" x2=\"" << lx + 38 << "\" y1=\"" << ly + 12 << "\" y2=\"" << ly + 12
        << "\" stroke=\"" << s.colour << "\" stroke-width=\"2\"/>\n";
    svg << "<text x=\"" << lx + 46 << "\" y=\"" << ly + 16 << "\">" << Escape(s.name) << "</text>\n";
    svg << "</g>\n";
}

}  // namespace

double NiceStep(double range, int ticks)
{
    // Written as a negation so that NaN is caught as well as zero and negative ranges.
    if (!(range > 0) || ticks < 1) return 1;
    const double raw = range / ticks;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / power;
    // For a range of 4095 and 5 ticks, raw is 819, power 100 and f 8.19, so the step is 10 x 100 =
    // 1000.
    const double nice = f < 1.5 ? 1 : f < 3.5 ? 2 : f < 7.5 ? 5 : 10;
    // Never below 1, since the plotted words and the point indices are whole numbers.
    return std::max(1.0, nice * power);
}

// The values pointer in a series is dereferenced without a test, so its vector must exist until
// this returns.
void WriteSvgPlot(std::ostream& svg, const std::string& title, const std::vector<PlotSeries>& series)
{
    // Two series give 60 + 2 x 345 = 750; the loop below moves top by the same 345 per panel.
    const double height = kTop + series.size() * (kPanelHeight + kPanelGap);
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kWidth << "\" height=\"" << height
        << "\" viewBox=\"0 0 " << kWidth << ' ' << height
        << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
        << "<text x=\"" << kWidth / 2 << "\" y=\"30\" text-anchor=\"middle\" font-size=\"16\">"
        << Escape(title) << "</text>\n";
    double top = kTop;
    for (const PlotSeries& s : series) {
        Panel(svg, top, s);
        top += kPanelHeight + kPanelGap;
    }
    svg << "</svg>\n";
}

}  // namespace adctools
