#include "GroupBoxWidget.h"

#include <FL/fl_draw.H>
#undef KeyPress

namespace adchost {

GroupBoxWidget::GroupBoxWidget(int x, int y, int w, int h) : Fl_Group(x, y, w, h)
{
    align(FL_ALIGN_INSIDE | FL_ALIGN_TOP_LEFT);  // drawn by the box itself, on its frame
    end();
    resizable(nullptr);
}

int GroupBoxWidget::handle(int event)
{
    // Tab order is the form's business, not the group's own navigation.
    if (event == FL_KEYBOARD) return 0;
    return Fl_Group::handle(event);
}

void GroupBoxWidget::draw()
{
    fl_color(color());
    fl_rectf(x(), y(), w(), h());
    fl_font(labelfont(), labelsize());
    int lineY = y() + labelsize() / 2;
    fl_draw_box(FL_ENGRAVED_FRAME, x(), lineY, w(), h() - (lineY - y()), color());
    if (label() != nullptr && *label()) {
        int tw = 0, th = 0;
        fl_measure(label(), tw, th, 0);
        fl_color(color());
        fl_rectf(x() + 6, y(), tw + 4, labelsize() + 2);
        fl_color(active_r() ? labelcolor() : fl_inactive(labelcolor()));
        fl_draw(label(), x() + 8, y(), tw, labelsize() + 2, FL_ALIGN_LEFT);
    }
    draw_children();
}

}  // namespace adchost
