#pragma once
// A shown form: its frame (an MDI-style title strip over a scrolled client area)
// and its content, the widget that shows the form's own control and takes the
// keys none of its controls took.

#include <FL/Fl_Box.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Scroll.H>

#include <functional>
#include <string>

#include "ControlWidget.h"

namespace adchost {

class FormFrame final : public Fl_Group {
public:
    FormFrame(int x, int y, int w, int h);
    static constexpr int kTitleHeight = 20;
    Fl_Box* title;
    Fl_Scroll* scroll;
};

class FormContent final : public Fl_Group, public ControlWidget {
public:
    // The caption is shown on `frame`'s title strip and handed to `captionShown`.
    FormContent(int x, int y, int w, int h, FormFrame& frame,
                std::function<void(const std::string&)> captionShown);
    Fl_Widget& Widget() override { return *this; }
    void Show(vcl::ControlView& view, vcl::Property property) override;
    int handle(int event) override;
    // Sizes the content to the form's scroll range, but no further than its
    // controls reach and a margin: a scrollbar over empty space scrolls to nothing.
    void FitScrollRange(int width, int height);

private:
    FormFrame& frame_;
    std::function<void(const std::string&)> captionShown_;
};

}  // namespace adchost
