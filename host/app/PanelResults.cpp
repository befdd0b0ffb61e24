/*
 * Reads measured values off a panel by looking at where its controls stand, and prints them as a
 * table. Group boxes are walked recursively; in each, a read-only edit is a value, and the labels
 * around it supply column, caption and unit by position. Results therefore depend on the panel's
 * layout, not on control names. Texts stay in CP1252 until FormatResults converts them for output.
 */
#include "PanelResults.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string_view>

#include "Cp1252.h"

namespace adchost {

namespace {

using vcl::ControlKind;
using vcl::ControlView;
using vcl::Property;

// A copy of a control's position, taken once so that sorting need not query the control again.
// Boxes are compared only with others from the same group. view is borrowed from the form.
struct Box {
    ControlView* view;
    int left, top, width, height;
    int Right() const { return left + width; }
    int Bottom() const { return top + height; }
    int CentreX() const { return left + width / 2; }
};

Box BoxOf(ControlView* v)
{
    return {v, v->IntProperty(Property::Left), v->IntProperty(Property::Top), v->IntProperty(Property::Width),
            v->IntProperty(Property::Height)};
}

// True when the vertical extents overlap. Boxes that merely touch do not count: one with top 10
// and height 20 ends at 30 and shares no row with one whose top is 30.
bool SameRow(const Box& a, const Box& b) { return a.top < b.Bottom() && b.top < a.Bottom(); }

std::string Text(ControlView* v, Property p) { return v != nullptr ? v->TextProperty(p) : ""; }

// Lays the rows of one group box out, with what stands around each read-only edit.
void CollectGroup(ControlView& group, std::vector<PanelResult>& out)
{
    std::vector<Box> edits, labels, headings;
    for (int i = 0; i < group.ChildCount(); ++i) {
        ControlView* c = group.Child(i);
        if (c == nullptr) continue;
        if (c->Kind() == ControlKind::Edit && c->IntProperty(Property::ReadOnly) != 0)
            edits.push_back(BoxOf(c));
        // Font weight is what tells a column heading from an ordinary label.
        if (c->Kind() == ControlKind::Label)
            (c->IntProperty(Property::FontBold) != 0 ? headings : labels).push_back(BoxOf(c));
    }
    // Must come before columnOf is used, since column numbers are indexes into this order, left to
    // right.
    std::sort(headings.begin(), headings.end(), [](const Box& a, const Box& b) { return a.left < b.left; });
    auto columnOf = [&](const Box& e) {
        int best = -1, bestDistance = INT_MAX;
        for (int h = 0; h < static_cast<int>(headings.size()); ++h) {
            int d = std::abs(headings[static_cast<std::size_t>(h)].CentreX() - e.CentreX());
            // The strict comparison gives a tie to the left heading: with centres at 60 and 160,
            // an edit centred at 110 gets the first. Without headings the result stays -1.
            if (d < bestDistance) {
                best = h;
                bestDistance = d;
            }
        }
        return best;
    };
    // Orders the values column by column, and from top to bottom within each column.
    std::sort(edits.begin(), edits.end(), [&](const Box& a, const Box& b) {
        int ca = columnOf(a), cb = columnOf(b);
        return ca != cb ? ca < cb : a.top < b.top;
    });
    for (const Box& e : edits) {
        ControlView* caption = nullptr;
        ControlView* unit = nullptr;
        int captionRight = INT_MIN, unitLeft = INT_MAX;
        for (const Box& l : labels) {
            if (!SameRow(l, e)) continue;
            // The caption is the nearest label to the left, allowed to reach up to 2 units into
            // the edit. For an edit at left 100, labels ending at 60 and 101 both qualify and 101
            // wins; one ending at 103 does not.
            if (l.Right() <= e.left + 2 && l.Right() > captionRight) {
                caption = l.view;
                captionRight = l.Right();
            }
            // Mirrors the caption rule on the right side: the label with the smallest left edge
            // becomes the unit. Without a match the pointer stays null and Text yields an empty
            // string.
            if (l.left >= e.Right() - 2 && l.left < unitLeft) {
                unit = l.view;
                unitLeft = l.left;
            }
        }
        int column = columnOf(e);
        out.push_back(
            {Text(e.view, Property::Name), Text(&group, Property::Caption),
             column >= 0 ? Text(headings[static_cast<std::size_t>(column)].view, Property::Caption) : "",
             Text(caption, Property::Caption), Text(e.view, Property::Text), Text(unit, Property::Caption)});
    }
}

// Descends through group boxes only. CollectGroup looks at direct children, so a value in a nested
// group is reported once, under the inner group's caption.
void CollectAll(ControlView& parent, std::vector<PanelResult>& out)
{
    for (int i = 0; i < parent.ChildCount(); ++i) {
        ControlView* c = parent.Child(i);
        if (c != nullptr && c->Kind() == ControlKind::GroupBox) {
            CollectGroup(*c, out);
            CollectAll(*c, out);
        }
    }
}

}  // namespace

// Searches depth first, testing a control before its children, and returns the first exact match
// or null.
ControlView* FindControl(ControlView& root, const std::string& name)
{
    if (name == root.TextProperty(Property::Name)) return &root;
    for (int i = 0; i < root.ChildCount(); ++i) {
        ControlView* c = root.Child(i);
        if (c == nullptr) continue;
        if (ControlView* found = FindControl(*c, name)) return found;
    }
    return nullptr;
}

std::vector<PanelResult> CollectResults(ControlView& form)
{
    std::vector<PanelResult> out;
    CollectAll(form, out);
    return out;
}

// Accepts an optional single minus followed by decimal digits alone: "-12" holds a value, while
// "", "-", "+5" and "12.5" do not. The size of the number is not checked.
bool HoldsValue(const PanelResult& result)
{
    std::string_view digits = result.value;
    if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
    return !digits.empty() &&
           std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string FormatResults(const std::vector<PanelResult>& results)
{
    struct Row {
        std::string cells[5];
    };
    // The heading is an ordinary row, so it takes part in the column widths, and empty results
    // still print a heading and its rule.
    std::vector<Row> rows{{{"Group", "Column", "Channel", "Value", "Unit"}}};
    for (const PanelResult& r : results) {
        std::string caption = r.caption;
        while (!caption.empty() && caption.front() == ' ') caption.erase(0, 1);
        rows.push_back({{Cp1252ToUtf8(r.group), Cp1252ToUtf8(r.column), Cp1252ToUtf8(caption),
                         Cp1252ToUtf8(r.value), Cp1252ToUtf8(r.unit)}});
    }
    // Widths count characters, not bytes; otherwise a unit such as "µV", three bytes in UTF-8,
    // would push its column out of line.
    std::size_t width[5] = {};
    for (const Row& row : rows)
        for (int c = 0; c < 5; ++c) width[c] = std::max(width[c], Utf8Length(row.cells[c]));
    std::string out;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::string line;
        for (int c = 0; c < 5; ++c) {
            const std::string& cell = rows[i].cells[c];
            // Cannot underflow, because each width is the maximum over these same cells.
            std::string pad(width[c] - Utf8Length(cell), ' ');
            // Values line up on their last digit, the rest on the left.
            line += (c == 3 && i > 0) ? pad + cell : cell + pad;
            if (c < 4) line += "  ";
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
        if (i == 0) {
            std::string rule;
            // Repeats the two-space gap used between cells, so the dashes stand exactly under each
            // column.
            for (int c = 0; c < 5; ++c) rule += std::string(width[c], '-') + (c < 4 ? "  " : "");
            out += rule + "\n";
        }
    }
    return out;
}

}  // namespace adchost
