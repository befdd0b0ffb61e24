#pragma once
// What every FLTK widget that shows one of the toolkit's controls has in common:
// its way back to the control, and how it shows a property the panel set. Each
// kind of widget (its own file) shows the properties that mean something for it
// and leaves the rest to the common rules here.

#include <FL/Enumerations.H>
// The X11 headers that FLTK brings in define KeyPress, a name of the presenter contract.
#undef KeyPress

#include <string>

#include "Presenter.h"

class Fl_Widget;

namespace adchost {

class FltkPresenter;

// Where a widget finds its control; `view` is cleared when the form goes away,
// so that an event still queued for the widget reaches nothing.
struct Binding {
    FltkPresenter* presenter = nullptr;
    vcl::ControlView* view = nullptr;
    vcl::ControlView* form = nullptr;
    int originX = 0;  // screen position of the parent's client origin
    int originY = 0;
};

// Events run panel code, which may close the form: widgets are then deleted only
// after the event is over. One lives for the length of each event handed on.
struct Dispatch {
    Dispatch();
    ~Dispatch();
    Dispatch(const Dispatch&) = delete;
    Dispatch& operator=(const Dispatch&) = delete;
};
bool Dispatching();

class ControlWidget {
public:
    virtual ~ControlWidget() = default;

    virtual Fl_Widget& Widget() = 0;
    // Shows `property` of `view` (the control this widget shows). Geometry is the
    // presenter's, since it depends on the parent's place.
    virtual void Show(vcl::ControlView& view, vcl::Property property);

    Binding binding;
};

// The widget for a control of kind Label, Edit, Button or GroupBox at the given
// screen rectangle; null for a form, which the presenter builds itself.
ControlWidget* MakeControlWidget(vcl::ControlView& view, int x, int y, int w, int h);

// Texts: the toolkit's CP1252 as FLTK's UTF-8, and as a label (FLTK draws "@..."
// in labels as symbols; a label shows its text as it is).
std::string Utf8(const char* cp1252);
std::string LabelText(const char* cp1252);

Fl_Color ColourOf(std::int32_t tcolor);

// The panel's texts are laid out for a narrow sans-serif face; a condensed face
// keeps them inside their controls. Fontconfig substitutes when it is missing.
inline constexpr Fl_Font kPanelFont = FL_FREE_FONT;
inline constexpr Fl_Font kPanelBoldFont = FL_FREE_FONT + 1;
void RegisterPanelFonts();
Fl_Font FontOf(vcl::ControlView& view);
int FontSize(vcl::ControlView& view);

// The character a key press delivers to a control, as the toolkit's key event has
// it; false for keys that deliver none (arrows, function keys).
bool KeyChar(char& c);
bool IsHelpKey();

}  // namespace adchost
