/*
 * Shows an edit's properties on an FLTK box or input and sends the user's typing back to the
 * control. Text goes out through Show as UTF-8; changed text and typed characters come back
 * through the input's callback and handle() as CP1252. The way back depends on binding.view: once
 * that is null, the input still works as a plain FLTK widget but reports nothing.
 */
#include "EditWidgets.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#undef KeyPress

#include "Cp1252.h"

namespace adchost {

using vcl::ControlView;
using vcl::Property;

namespace {

void OnInputChanged(Fl_Widget* w, void* data)
{
    auto* b = static_cast<Binding*>(data);
    // The presenter clears the view when it forgets a form, while the deletion of the widget
    // itself may be put off.
    if (b->view == nullptr) return;
    Dispatch d;
    b->view->UserTextChanged(Utf8ToCp1252(static_cast<Fl_Input*>(w)->value()).c_str());
}

}  // namespace

TextBoxWidget::TextBoxWidget(int x, int y, int w, int h) : Fl_Box(x, y, w, h) { box(FL_DOWN_BOX); }

void TextBoxWidget::Show(ControlView& view, Property property)
{
    switch (property) {
    case Property::Caption:
        break;  // an edit shows its text, not a caption
    case Property::Text:
        copy_label(LabelText(view.TextProperty(property)).c_str());
        Align();
        break;
    case Property::RightToLeftReading:
        rightToLeft_ = view.IntProperty(property) != 0;
        Align();
        break;
    case Property::FontName:
    case Property::FontHeight:
    case Property::FontBold:
        ControlWidget::Show(view, property);
        Align();
        break;
    default:
        ControlWidget::Show(view, property);
        break;
    }
}

// Has to run again whenever the text, font or reading order changes, since each can change whether
// the text fits. With a width of 100 and a border taking 4, a text of up to 92 pixels fits. An
// empty label measures 0, so it fits and clears the tooltip.
void TextBoxWidget::Align()
{
    int width = 0, height = 0;
    if (label() != nullptr && *label() != '\0') {
        fl_font(labelfont(), labelsize());
        measure_label(width, height);
    }
    const bool fits = width <= w() - Fl::box_dw(box()) - 4;
    align(FL_ALIGN_INSIDE | FL_ALIGN_CLIP | (rightToLeft_ && fits ? FL_ALIGN_RIGHT : FL_ALIGN_LEFT));
    if (fits)
        tooltip(nullptr);
    else
        copy_tooltip(label());
}

InputWidget::InputWidget(int x, int y, int w, int h) : Fl_Input(x, y, w, h)
{
    // Reports each change as it happens, not when the input loses the focus.
    when(FL_WHEN_CHANGED);
    callback(OnInputChanged, &binding);
}

void InputWidget::Show(ControlView& view, Property property)
{
    switch (property) {
    case Property::Caption:
        break;  // an edit shows its text, not a caption
    case Property::Text:
        // Setting the value does not run the callback, so a text set by the control does not come
        // back as a user's change.
        value(Utf8(view.TextProperty(property)).c_str());
        break;
    case Property::FontName:
    case Property::FontHeight:
    case Property::FontBold:
        ControlWidget::Show(view, property);
        // Fl_Input draws its value in the text font, which is separate from the label font.
        textfont(FontOf(view));
        textsize(FontSize(view));
        break;
    case Property::TabStop:
        visible_focus(view.IntProperty(property) != 0);
        break;
    default:
        ControlWidget::Show(view, property);
        break;
    }
}

int InputWidget::handle(int event)
{
    if (event == FL_KEYBOARD && binding.view != nullptr) {
        Dispatch d;
        if (IsHelpKey()) {
            binding.view->HelpRequest();
            return 1;
        }
        char c = 0;
        if (KeyChar(c)) {
            // KeyPress can change c in place. Unchanged, the key goes on to Fl_Input; set to zero,
            // it is swallowed; otherwise the new character is inserted here, or nothing if it is
            // below 0x20.
            const char typed = c;
            binding.view->KeyPress(c);
            if (c == '\0') return 1;
            if (c != typed) {
                // The handler put another character in place of the typed one.
                if (static_cast<unsigned char>(c) >= 0x20) {
                    // One CP1252 character can take several UTF-8 bytes: 0x80, the euro sign,
                    // takes three. Hence the length comes from the converted string.
                    std::string u = Cp1252ToUtf8(std::string(1, c));
                    replace(position(), mark(), u.c_str(), static_cast<int>(u.size()));
                    do_callback();
                }
                return 1;
            }
        }
    }
    int handled = Fl_Input::handle(event);
    // FLTK redraws an input piecemeal while typing, which leaves stale pixels
    // beside the text in a double-buffered frame: draw it whole.
    if (event == FL_KEYBOARD || event == FL_FOCUS || event == FL_UNFOCUS) redraw();
    return handled;
}

}  // namespace adchost
