#pragma once
// A group box: a titled, engraved frame around its children.

#include <FL/Fl_Group.H>

#include "ControlWidget.h"

namespace adchost {

class GroupBoxWidget final : public Fl_Group, public ControlWidget {
public:
    GroupBoxWidget(int x, int y, int w, int h);
    Fl_Widget& Widget() override { return *this; }
    int handle(int event) override;

protected:
    void draw() override;
};

}  // namespace adchost
