/*
 * Maps the control's alignment and wrapping onto FLTK's single set of alignment flags, rebuilt
 * whole when either property changes.
 */
#include "LabelWidget.h"

namespace adchost {

using vcl::Property;

LabelWidget::LabelWidget(int x, int y, int w, int h) : Fl_Box(x, y, w, h) { box(FL_NO_BOX); }

void LabelWidget::Show(vcl::ControlView& view, Property property)
{
    // Both the alignment and the wrapping make the label's alignment.
    if (property != Property::Alignment && property != Property::WordWrap) {
        ControlWidget::Show(view, property);
        return;
    }
    Fl_Align alignment = FL_ALIGN_INSIDE | FL_ALIGN_TOP;
    switch (view.IntProperty(Property::Alignment)) {
    case 1:
        alignment |= FL_ALIGN_RIGHT;
        break;
    // FLTK centres text that has neither the left nor the right flag, so 2 adds nothing.
    case 2:
        break;
    default:
        alignment |= FL_ALIGN_LEFT;
        break;
    }
    if (view.IntProperty(Property::WordWrap) != 0) alignment |= FL_ALIGN_WRAP;
    align(alignment);
}

}  // namespace adchost
