#pragma once
// Shows the toolkit's forms with FLTK, inside a client area of the host's frame.
//
// Forms, group boxes, labels, edits and buttons become FLTK widgets at the
// positions the form's layout gives, each kind in a file of its own
// (ControlWidget.h) showing the properties that mean something for it.
// Changes the panel makes show at once; clicks, typed characters, text edits and
// F1 go back to the controls through their views. Texts are converted between the
// toolkit's CP1252 and FLTK's UTF-8.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Presenter.h"

class Fl_Group;
class Fl_Widget;

namespace adchost {

class ControlWidget;

class FltkPresenter final : public vcl::Presenter {
public:
    struct Hooks {
        // The shown form's caption (UTF-8), whenever it is set.
        std::function<void(const std::string&)> caption;
        // A help request with the form's help keyword (CP1252 as given).
        std::function<void(const std::string&)> help;
    };

    // Forms are placed inside `clientArea`, which must outlive the presenter.
    FltkPresenter(Fl_Group& clientArea, Hooks hooks);
    ~FltkPresenter();
    FltkPresenter(const FltkPresenter&) = delete;
    FltkPresenter& operator=(const FltkPresenter&) = delete;

    vcl::PresenterStatus FormShown(vcl::ControlView& form) override;
    vcl::PresenterStatus FormClosed(vcl::ControlView& form) override;
    vcl::PresenterStatus FormDestroyed(vcl::ControlView& form) override;
    vcl::PresenterStatus PropertyChanged(vcl::ControlView& control, vcl::Property property) override;
    vcl::PresenterStatus MessageBox(const char* text, const char* caption, std::uint32_t style,
                                    vcl::MessageBoxResult* result) override;
    vcl::PresenterStatus Help(const char* keyword) override;

    // Moves the focus along the form's tab order, as Tab and Shift+Tab do.
    void FocusNext(vcl::ControlView& form, bool backwards);

    // Every control of the shown forms, the forms included, with the widget showing it.
    void ForEachControl(const std::function<void(vcl::ControlView&, Fl_Widget&)>& visit) const;
    // The widget showing the control of that component name, or null.
    Fl_Widget* WidgetNamed(const std::string& name) const;
    // True for the font the presenter gives bold texts.
    static bool IsBoldFont(int font);
    // What a widget shows as its text (UTF-8): an input's value, else its label.
    static std::string ShownText(const Fl_Widget& widget);

private:
    Fl_Widget* Build(vcl::ControlView& view, Fl_Group& parent, int originX, int originY);
    void Apply(vcl::ControlView& view, ControlWidget& control, vcl::Property property);
    void Place(vcl::ControlView& view, Fl_Widget& widget);
    void BuildTabChain(vcl::ControlView& form);
    void Forget(vcl::ControlView& form);

    Fl_Group& client_;
    Hooks hooks_;
    std::map<vcl::ControlView*, Fl_Widget*> widgets_;
    std::map<vcl::ControlView*, ControlWidget*> controls_;
    std::map<vcl::ControlView*, std::vector<Fl_Widget*>> tabChains_;  // per form
    std::map<vcl::ControlView*, Fl_Widget*> formRoots_;               // what holds each form
};

}  // namespace adchost
