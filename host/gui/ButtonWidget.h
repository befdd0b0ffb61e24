#pragma once
// A button: clicked by the mouse, or by Enter while it has the focus.

#include <FL/Fl_Button.H>

#include "ControlWidget.h"

namespace adchost {

class ButtonWidget final : public Fl_Button, public ControlWidget {
public:
    ButtonWidget(int x, int y, int w, int h);
    Fl_Widget& Widget() override { return *this; }
    void Show(vcl::ControlView& view, vcl::Property property) override;
    int handle(int event) override;
};

}  // namespace adchost
