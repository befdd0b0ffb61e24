/*
 * Makes the two widgets of a form: a frame with a title strip over a scroll area, and the content
 * that shows the form's own properties and handles keys for the form. The content writes its
 * caption into the frame's title, so the frame has to exist for as long as captions are shown. Its
 * size follows from the scroll range and from where its children lie, so it is fitted after they
 * have been added.
 */
#include "FormWidgets.h"

#include <FL/Fl.H>
#undef KeyPress

#include <algorithm>

#include "FltkPresenter.h"

namespace adchost {

using vcl::ControlView;
using vcl::Property;

FormFrame::FormFrame(int x, int y, int w, int h) : Fl_Group(x, y, w, h)
{
    title = new Fl_Box(x, y, w, kTitleHeight);
    title->box(FL_FLAT_BOX);
    title->color(fl_rgb_color(10, 36, 106));
    title->labelcolor(FL_WHITE);
    title->labelfont(FL_HELVETICA_BOLD);
    title->labelsize(12);
    title->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
    scroll = new Fl_Scroll(x, y + kTitleHeight, w, h - kTitleHeight);
    scroll->box(FL_FLAT_BOX);
    // An FLTK group becomes the current one when constructed. Ending the scroll and then the frame
    // keeps widgets made later from joining either by accident.
    scroll->end();
    end();
    // Extra height goes to the scroll area, so the title strip keeps its own.
    resizable(scroll);
}

FormContent::FormContent(int x, int y, int w, int h, FormFrame& frame,
                         std::function<void(const std::string&)> captionShown)
    : Fl_Group(x, y, w, h), frame_(frame), captionShown_(std::move(captionShown))
{
    end();
    // Without a resizable child, fitting the content's size does not stretch the controls in it.
    resizable(nullptr);
    box(FL_FLAT_BOX);
}

void FormContent::Show(ControlView& view, Property property)
{
    switch (property) {
    case Property::Caption:
        frame_.title->copy_label(LabelText(view.TextProperty(property)).c_str());
        if (captionShown_) captionShown_(Utf8(view.TextProperty(property)));
        break;
    case Property::Visible:
        break;  // a form is shown and closed by the presenter's calls, not by this property
    case Property::ScrollWidth:
    case Property::ScrollHeight: {
        // Both values are read whichever of the two changed, and the size stays as it is until
        // both are positive.
        const int cw = view.IntProperty(Property::ScrollWidth), ch = view.IntProperty(Property::ScrollHeight);
        if (cw > 0 && ch > 0) FitScrollRange(cw, ch);
        if (parent() != nullptr) parent()->redraw();
        break;
    }
    default:
        ControlWidget::Show(view, property);
        break;
    }
}

// For a range 800 wide with controls from 8 to 300, right is 300 and left is 8, so the width
// becomes min(800, 308) = 308. A control beyond the left edge adds no margin. Without children the
// range is taken as given, and neither side goes below 1.
void FormContent::FitScrollRange(int width, int height)
{
    int right = 0, bottom = 0, left = width, top = height;
    for (int i = 0; i < children(); ++i) {
        // Child positions are absolute and move with scrolling, so they are measured from the
        // content's own corner.
        const Fl_Widget* c = child(i);
        right = std::max(right, c->x() - x() + c->w());
        bottom = std::max(bottom, c->y() - y() + c->h());
        left = std::min(left, c->x() - x());
        top = std::min(top, c->y() - y());
    }
    // The margin the controls keep from the content's top left, kept at its other sides.
    if (children() > 0) {
        width = std::min(width, right + std::max(left, 0));
        height = std::min(height, bottom + std::max(top, 0));
    }
    size(std::max(width, 1), std::max(height, 1));
}

int FormContent::handle(int event)
{
    if ((event == FL_KEYBOARD || event == FL_SHORTCUT) && binding.view != nullptr) {
        Dispatch d;
        if (IsHelpKey()) {
            binding.view->HelpRequest();
            return 1;
        }
        if (event == FL_KEYBOARD && Fl::event_key() == FL_Tab) {
            // Tab is taken here so that the form's tab order decides, not FLTK's own navigation.
            binding.presenter->FocusNext(*binding.view, Fl::event_state(FL_SHIFT) != 0);
            return 1;
        }
        // A key no control took, with no control of this form focused: the
        // form's own key press.
        char c = 0;
        // contains() is also false when nothing has the focus. The key counts as taken whatever
        // KeyPress does to c.
        if (event == FL_SHORTCUT && !contains(Fl::focus()) && KeyChar(c)) {
            binding.view->KeyPress(c);
            return 1;
        }
    }
    return Fl_Group::handle(event);
}

}  // namespace adchost
