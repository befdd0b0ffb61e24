/*
 * Holds the rules shared by the widgets: which widget a control gets, how its common properties
 * are shown, and how texts, colours, fonts and keys are translated between the toolkit and FLTK. A
 * widget's own Show handles what is special to it and falls back on ControlWidget::Show. The
 * Dispatch count tells the presenter whether panel code is running inside an event.
 */
#include "ControlWidget.h"

#include <FL/Fl.H>
#include <FL/Fl_Widget.H>
#undef KeyPress

#include <algorithm>

#include "ButtonWidget.h"
#include "Cp1252.h"
#include "EditWidgets.h"
#include "GroupBoxWidget.h"
#include "LabelWidget.h"

namespace adchost {

using vcl::ControlKind;
using vcl::ControlView;
using vcl::Property;

namespace {
// A count and not a flag, because events nest: a handler may open a message box that runs its own
// event loop, and the inner event's end must not clear the outer one.
int dispatching = 0;
}  // namespace

Dispatch::Dispatch() { ++dispatching; }
Dispatch::~Dispatch() { --dispatching; }
bool Dispatching() { return dispatching > 0; }

void ControlWidget::Show(ControlView& view, Property property)
{
    Fl_Widget& widget = Widget();
    switch (property) {
    case Property::Caption:
        widget.copy_label(LabelText(view.TextProperty(property)).c_str());
        break;
    case Property::Visible:
        if (view.IntProperty(property) != 0)
            widget.show();
        else
            widget.hide();
        break;
    case Property::Enabled:
        if (view.IntProperty(property) != 0)
            widget.activate();
        else
            widget.deactivate();
        break;
    case Property::Color:
        widget.color(ColourOf(view.IntProperty(property)));
        break;
    // Face and size are worked out together from the view, so a change to one of the three
    // refreshes both. The font's name is not read: the face is one of the two panel fonts.
    case Property::FontName:
    case Property::FontHeight:
    case Property::FontBold:
        widget.labelfont(FontOf(view));
        widget.labelsize(FontSize(view));
        break;
    default:
        break;
    }
}

ControlWidget* MakeControlWidget(ControlView& view, int x, int y, int w, int h)
{
    switch (view.Kind()) {
    case ControlKind::GroupBox:
        return new GroupBoxWidget(x, y, w, h);
    case ControlKind::Label:
        return new LabelWidget(x, y, w, h);
    case ControlKind::Edit:
        // FLTK's input cannot align its text to the right: a read-only edit is a
        // sunken box showing the text.
        if (view.IntProperty(Property::ReadOnly) != 0) return new TextBoxWidget(x, y, w, h);
        return new InputWidget(x, y, w, h);
    case ControlKind::Button:
        return new ButtonWidget(x, y, w, h);
    case ControlKind::Form:
        break;
    }
    return nullptr;
}

std::string Utf8(const char* cp1252) { return Cp1252ToUtf8(cp1252 != nullptr ? cp1252 : ""); }

std::string LabelText(const char* cp1252)
{
    std::string text = Utf8(cp1252), out;
    for (char c : text) {
        out.push_back(c);
        // Turns "5 @ 3" into "5 @@ 3", which FLTK draws as a single sign. Going byte by byte is
        // fine in UTF-8, where '@' does not occur inside a longer character.
        if (c == '@') out.push_back('@');
    }
    return out;
}

Fl_Color ColourOf(std::int32_t tcolor)
{
    auto value = static_cast<std::uint32_t>(tcolor);
    // A top byte of FF marks a system colour, whose index is the low byte. Otherwise the bytes
    // from the low end are red, green and blue, so 0x0000FF is pure red.
    if ((value & 0xFF000000u) == 0xFF000000u) {
        switch (value & 0xFFu) {
        case 5:
            return FL_BACKGROUND2_COLOR;  // window
        case 8:
            return FL_FOREGROUND_COLOR;  // window text
        default:
            return FL_BACKGROUND_COLOR;  // button face and the other system colours
        }
    }
    return fl_rgb_color(static_cast<uchar>(value & 0xFF), static_cast<uchar>((value >> 8) & 0xFF),
                        static_cast<uchar>((value >> 16) & 0xFF));
}

void RegisterPanelFonts()
{
    static bool done = false;
    if (done) return;
    // The first character of an FLTK font name is its style: a space for plain, B for bold.
    Fl::set_font(kPanelFont, " DejaVu Sans Condensed");
    Fl::set_font(kPanelBoldFont, "BDejaVu Sans Condensed");
    done = true;
}

// A negative height is the character height in pixels, as the toolkit has it;
// FLTK's size is the whole line's, about one pixel less for this face.
int FontSize(ControlView& view)
{
    int h = view.IntProperty(Property::FontHeight);
    // For example -13 gives 12, and small heights stop at 6. A positive height is taken as points
    // at 96 dpi, so 9 gives 12.
    if (h < 0) return std::max(6, -h - 1);
    if (h > 0) return h * 96 / 72;
    return 10;
}

Fl_Font FontOf(ControlView& view)
{
    return view.IntProperty(Property::FontBold) != 0 ? kPanelBoldFont : kPanelFont;
}

bool KeyChar(char& c)
{
    switch (Fl::event_key()) {
    case FL_Enter:
    case FL_KP_Enter:
        c = '\r';
        return true;
    case FL_BackSpace:
        c = '\b';
        return true;
    case FL_Escape:
        c = 27;
        return true;
    // Left to FLTK, which moves the focus with it.
    case FL_Tab:
        return false;
    default:
        break;
    }
    if (Fl::event_length() <= 0 || Fl::event_state(FL_CTRL | FL_ALT | FL_META)) return false;
    std::string text =
        Utf8ToCp1252(std::string(Fl::event_text(), static_cast<std::size_t>(Fl::event_length())));
    // The typed text must come to exactly one CP1252 byte, and control characters below a space
    // are refused.
    if (text.size() != 1 || static_cast<unsigned char>(text[0]) < 0x20) return false;
    c = text[0];
    return true;
}

bool IsHelpKey() { return Fl::event_key() == FL_F + 1; }

}  // namespace adchost
