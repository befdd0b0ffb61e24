#pragma once
// A label: its caption aligned as the control says, wrapped when it asks.

#include <FL/Fl_Box.H>

#include "ControlWidget.h"

namespace adchost {

class LabelWidget final : public Fl_Box, public ControlWidget {
public:
    LabelWidget(int x, int y, int w, int h);
    Fl_Widget& Widget() override { return *this; }
    void Show(vcl::ControlView& view, vcl::Property property) override;
};

}  // namespace adchost
