/*
 * Connects an FLTK button to its control: a mouse click and Enter both end in OnButton, which
 * calls the control's Click inside a Dispatch.
 */
#include "ButtonWidget.h"

#include <FL/Fl.H>
#undef KeyPress

namespace adchost {

using vcl::Property;

namespace {

void OnButton(Fl_Widget*, void* data)
{
    auto* b = static_cast<Binding*>(data);
    // The form may already be gone while FLTK still holds the widget.
    if (b->view == nullptr) return;
    Dispatch d;
    b->view->Click();
}

}  // namespace

ButtonWidget::ButtonWidget(int x, int y, int w, int h) : Fl_Button(x, y, w, h)
{
    callback(OnButton, &binding);
}

void ButtonWidget::Show(vcl::ControlView& view, Property property)
{
    switch (property) {
    case Property::Color:
        break;  // buttons keep the face colour
    case Property::TabStop:
        visible_focus(view.IntProperty(property) != 0);
        break;
    default:
        ControlWidget::Show(view, property);
        break;
    }
}

int ButtonWidget::handle(int event)
{
    if (event == FL_KEYBOARD && binding.view != nullptr && Fl::focus() == this) {
        if (IsHelpKey()) {
            Dispatch d;
            binding.view->HelpRequest();
            return 1;
        }
        if (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter) {
            // Runs the same callback as a mouse click, so both paths share OnButton's null check
            // and Dispatch. Other keys go on to Fl_Button.
            do_callback();
            return 1;
        }
    }
    return Fl_Button::handle(event);
}

}  // namespace adchost
