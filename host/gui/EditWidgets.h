#pragma once
// The two widgets of an edit: a read-only one is a sunken box showing its text
// (so it can align it to the right), an editable one an input that hands typed
// keys to the control's key press first.

#include <FL/Fl_Box.H>
#include <FL/Fl_Input.H>

#include "ControlWidget.h"

namespace adchost {

// A text wider than the box shows its beginning, left-aligned whatever the edit's
// reading order, and the whole text as the box's tooltip: a right-aligned long
// message would show only its end ("alue received").
class TextBoxWidget final : public Fl_Box, public ControlWidget {
public:
    TextBoxWidget(int x, int y, int w, int h);
    Fl_Widget& Widget() override { return *this; }
    void Show(vcl::ControlView& view, vcl::Property property) override;

private:
    void Align();
    bool rightToLeft_ = false;
};

class InputWidget final : public Fl_Input, public ControlWidget {
public:
    InputWidget(int x, int y, int w, int h);
    Fl_Widget& Widget() override { return *this; }
    void Show(vcl::ControlView& view, vcl::Property property) override;
    int handle(int event) override;
};

}  // namespace adchost
