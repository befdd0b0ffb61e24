#pragma once
// The two widgets of an edit: a read-only one is a sunken box showing its text
// (so it can align it to the right), an editable one an input that hands typed
// keys to the control's key press first.

#include <FL/Fl_Box.H>
#include <FL/Fl_Input.H>

#include "ControlWidget.h"

namespace adchost {

class TextBoxWidget final : public Fl_Box, public ControlWidget {
public:
    TextBoxWidget(int x, int y, int w, int h);
    Fl_Widget& Widget() override { return *this; }
    void Show(vcl::ControlView& view, vcl::Property property) override;
};

class InputWidget final : public Fl_Input, public ControlWidget {
public:
    InputWidget(int x, int y, int w, int h);
    Fl_Widget& Widget() override { return *this; }
    void Show(vcl::ControlView& view, vcl::Property property) override;
    int handle(int event) override;
};

}  // namespace adchost
