/*
 * Builds a tree of FLTK widgets for each shown form, keeps it in step with the control views and
 * takes it down again. FormShown makes the frame and content once and Build adds the controls
 * recursively; later changes pass through Apply, to Place for geometry and to the widget's own
 * Show for the rest. The maps keyed by view are the shared state: a form with an entry in
 * formRoots_ is built, and its controls are found through controls_ and widgets_. Closing a form
 * just hides it, while Forget removes its entries and deletes its widgets.
 */
#include "FltkPresenter.h"

#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Scroll.H>
#include <FL/fl_ask.H>
// The X11 headers that FLTK brings in define KeyPress, a name of the presenter contract.
#undef KeyPress

#include <algorithm>
#include <climits>

#include "ControlWidget.h"
#include "FormWidgets.h"

namespace adchost {

using vcl::ControlKind;
using vcl::ControlView;
using vcl::Property;

FltkPresenter::FltkPresenter(Fl_Group& clientArea, Hooks hooks)
    : client_(clientArea), hooks_(std::move(hooks))
{
    RegisterPanelFonts();
}

bool FltkPresenter::IsBoldFont(int font) { return font == kPanelBoldFont; }

// Each Forget erases the entry that begin() points to, so the loop ends. Only the addresses of the
// views are used here, not their contents.
FltkPresenter::~FltkPresenter()
{
    while (!formRoots_.empty()) Forget(*formRoots_.begin()->first);
}

// FLTK positions count from the window, not from the parent, so the origin is the parent's
// absolute corner. In a content at x 2, a group box with Left 10 sits at 12, and its child with
// Left 5 at 17. Width and height are kept to at least 1. Returns null and registers nothing when
// the view's kind gets no widget.
Fl_Widget* FltkPresenter::Build(ControlView& view, Fl_Group& parent, int originX, int originY)
{
    const int x = originX + view.IntProperty(Property::Left);
    const int y = originY + view.IntProperty(Property::Top);
    const int w = std::max(1, view.IntProperty(Property::Width));
    const int h = std::max(1, view.IntProperty(Property::Height));
    // A new FLTK widget joins the current group by itself. With none current, the add() below
    // alone decides the parent.
    Fl_Group::current(nullptr);
    ControlWidget* control = MakeControlWidget(view, x, y, w, h);
    if (control == nullptr) return nullptr;  // forms are built by FormShown
    Fl_Widget* widget = &control->Widget();
    parent.add(widget);
    Binding& b = control->binding;
    b.presenter = this;
    b.view = &view;
    b.originX = originX;
    b.originY = originY;
    b.form = nullptr;  // set for the whole tree once the form is built
    widgets_[&view] = widget;
    controls_[&view] = control;

    // The position and size are not in this list because the widget was constructed with them.
    for (Property p : {Property::Caption, Property::Text, Property::Visible, Property::Enabled,
                       Property::Color, Property::FontHeight, Property::RightToLeftReading,
                       Property::WordWrap, Property::TabStop, Property::Alignment})
        Apply(view, *control, p);

    if (view.Kind() == ControlKind::GroupBox) {
        auto* g = static_cast<Fl_Group*>(widget);
        for (std::int32_t i = 0; i < view.ChildCount(); ++i)
            if (ControlView* child = view.Child(i)) Build(*child, *g, x, y);
    }
    return widget;
}

vcl::PresenterStatus FltkPresenter::FormShown(ControlView& form)
{
    if (form.Kind() != ControlKind::Form) return vcl::PresenterStatus::Failed;
    // Closing a form kept its widgets and map entries, so property changes went on reaching them;
    // showing it again needs no rebuilding.
    if (auto it = formRoots_.find(&form); it != formRoots_.end()) {
        it->second->show();
        return vcl::PresenterStatus::Ok;
    }
    // A maximized child fills the frame's client area; any other form keeps its
    // own place and size inside it.
    int x = client_.x(), y = client_.y(), w = client_.w(), h = client_.h();
    if (form.IntProperty(Property::WindowState) != static_cast<std::int32_t>(vcl::WindowState::Maximized)) {
        x += form.IntProperty(Property::Left);
        y += form.IntProperty(Property::Top);
        w = std::max(100, form.IntProperty(Property::Width));
        h = std::max(60, form.IntProperty(Property::Height));
    }
    Fl_Group::current(nullptr);
    auto* frame = new FormFrame(x, y, w, h);
    client_.add(frame);
    // A group has one resizable child, so the form built last takes this role over from an earlier
    // one.
    client_.resizable(frame);

    Fl_Scroll* scroll = frame->scroll;
    int cw = form.IntProperty(Property::ScrollWidth), ch = form.IntProperty(Property::ScrollHeight);
    // A form without a scroll range of its own gets one derived from the size of the scroll area.
    if (cw <= 0) cw = scroll->w() - scroll->scrollbar_size();
    if (ch <= 0) ch = scroll->h() - scroll->scrollbar_size();
    Fl_Group::current(nullptr);
    auto* content = new FormContent(scroll->x(), scroll->y(), cw, ch, *frame, hooks_.caption);
    scroll->add(content);
    content->binding.presenter = this;
    content->binding.view = &form;
    content->binding.form = &form;
    // The form is registered like its controls, so PropertyChanged finds the content and Forget
    // removes it in the same loop.
    widgets_[&form] = content;
    controls_[&form] = content;
    formRoots_[&form] = frame;

    for (std::int32_t i = 0; i < form.ChildCount(); ++i)
        if (ControlView* child = form.Child(i)) Build(*child, *content, content->x(), content->y());
    // Must follow the building of the children, whose extents it measures.
    content->FitScrollRange(cw, ch);
    // The controls just built are those whose form is still null. Forget picks out a form's
    // controls by this field, so it must be set for nested ones too.
    for (auto& [view, control] : controls_)
        if (control->binding.form == nullptr) control->binding.form = &form;

    Apply(form, *content, Property::Color);
    // The scroll area takes the form's colour so that the part the content does not cover matches
    // it.
    scroll->color(content->color());
    Apply(form, *content, Property::Caption);
    // Needs widgets_ filled by Build, as the chain is made of the widgets found there.
    BuildTabChain(form);
    client_.redraw();
    frame->show();
    if (!tabChains_[&form].empty()) tabChains_[&form].front()->take_focus();
    Fl::flush();
    return vcl::PresenterStatus::Ok;
}

// Read-only edits and controls without a tab stop are left out here; whether a widget is enabled
// and visible is tested by FocusNext at the time of the move.
void FltkPresenter::BuildTabChain(ControlView& form)
{
    std::vector<Fl_Widget*> chain;
    auto walk = [&](auto&& self, ControlView& parent) -> void {
        std::vector<std::pair<std::int64_t, ControlView*>> order;
        for (std::int32_t i = 0; i < parent.ChildCount(); ++i) {
            ControlView* c = parent.Child(i);
            if (c == nullptr) continue;
            std::int32_t tab = c->IntProperty(Property::TabOrder);
            // One key sorts by tab order, then by child index: tab order 2 at index 3 gives
            // 200003, and at index 5 gives 200005. A negative tab order sorts as INT_MAX, behind
            // the others. The product needs 64 bits, since a tab order of 21475 already exceeds
            // 32.
            order.push_back({(tab < 0 ? std::int64_t{INT_MAX} : tab) * 100000 + i, c});
        }
        std::sort(order.begin(), order.end(), [](auto& a, auto& b) { return a.first < b.first; });
        for (auto& [key, c] : order) {
            if (c->Kind() == ControlKind::GroupBox) {
                // The group box takes no place of its own in the chain; its controls are put in,
                // in their own order, where the group's tab order falls.
                self(self, *c);
                continue;
            }
            bool focusable = (c->Kind() == ControlKind::Button ||
                              (c->Kind() == ControlKind::Edit && c->IntProperty(Property::ReadOnly) == 0)) &&
                             c->IntProperty(Property::TabStop) != 0;
            if (focusable) chain.push_back(widgets_[c]);
        }
    };
    walk(walk, form);
    tabChains_[&form] = chain;
}

void FltkPresenter::FocusNext(ControlView& form, bool backwards)
{
    const auto& chain = tabChains_[&form];
    if (chain.empty()) return;
    const int n = static_cast<int>(chain.size());
    auto at = std::find(chain.begin(), chain.end(), Fl::focus());
    // With the focus outside the chain, the start is chosen so that the first step lands on an
    // end. For three widgets, forwards goes from -1 to 0, and backwards from 0 to (0 + 2) % 3 = 2,
    // the last.
    int i = at == chain.end() ? (backwards ? 0 : -1) : static_cast<int>(at - chain.begin());
    // At most one round, so the search also ends when no widget accepts the focus.
    for (int step = 0; step < n; ++step) {
        i = (i + (backwards ? n - 1 : 1)) % n;
        Fl_Widget* w = chain[static_cast<std::size_t>(i)];
        // The _r tests include the parents, so controls in a disabled or hidden group box are
        // passed over.
        if (w->active_r() && w->visible_r() && w->take_focus()) return;
    }
}

// Fails for a form that has no widgets, because it was not shown or has been forgotten.
vcl::PresenterStatus FltkPresenter::FormClosed(ControlView& form)
{
    auto it = formRoots_.find(&form);
    if (it == formRoots_.end()) return vcl::PresenterStatus::Failed;
    it->second->hide();
    client_.redraw();
    return vcl::PresenterStatus::Ok;
}

void FltkPresenter::Forget(ControlView& form)
{
    for (auto it = controls_.begin(); it != controls_.end();) {
        if (it->second->binding.form == &form) {
            // The widget can outlive this call. Its handlers test the view, so clearing it keeps
            // them from calling a control that may be gone.
            it->second->binding.view = nullptr;
            // Must come before the erase from controls_, which invalidates the iterator that
            // supplies the key.
            widgets_.erase(it->first);
            it = controls_.erase(it);
        } else {
            ++it;
        }
    }
    tabChains_.erase(&form);
    auto root = formRoots_.find(&form);
    if (root == formRoots_.end()) return;
    Fl_Widget* frame = root->second;
    formRoots_.erase(root);
    client_.remove(frame);
    // The client area must not keep a pointer to a frame that is about to be deleted.
    if (client_.resizable() == frame) client_.resizable(nullptr);
    // Fl::delete_widget puts the deletion off until the event loop runs again, so a widget whose
    // handler is still on the stack is not destroyed under it. Deleting the frame also deletes its
    // children.
    if (Dispatching())
        Fl::delete_widget(frame);
    else
        delete frame;
    client_.redraw();
}

vcl::PresenterStatus FltkPresenter::FormDestroyed(ControlView& form)
{
    // A form that was never shown has nothing to take down, which is no failure.
    if (!formRoots_.contains(&form)) return vcl::PresenterStatus::Ok;
    Forget(form);
    return vcl::PresenterStatus::Ok;
}

void FltkPresenter::Place(ControlView& view, Fl_Widget& widget)
{
    auto control = controls_.find(&view);
    // A form's place is set on its frame in FormShown; moving its content here would disturb the
    // scrolling.
    if (control == controls_.end() || view.Kind() == ControlKind::Form) return;
    const Binding& b = control->second->binding;
    const int x = b.originX + view.IntProperty(Property::Left);
    const int y = b.originY + view.IntProperty(Property::Top);
    widget.resize(x, y, std::max(1, view.IntProperty(Property::Width)),
                  std::max(1, view.IntProperty(Property::Height)));
    if (view.Kind() == ControlKind::GroupBox) {
        for (std::int32_t i = 0; i < view.ChildCount(); ++i) {
            ControlView* c = view.Child(i);
            if (c == nullptr || !widgets_.contains(c)) continue;
            // The children's stored origins go stale when their group moves. If the group goes
            // from x 12 to 32, a child with Left 5 has to go from 17 to 37, and nested groups pass
            // the change on through the recursion.
            controls_[c]->binding.originX = x;
            controls_[c]->binding.originY = y;
            Place(*c, *widgets_[c]);
        }
    }
}

void FltkPresenter::Apply(ControlView& view, ControlWidget& control, Property property)
{
    switch (property) {
    case Property::Left:
    case Property::Top:
    case Property::Width:
    case Property::Height:
        Place(view, control.Widget());
        break;
    default:
        control.Show(view, property);
        break;
    }
    control.Widget().redraw();
}

vcl::PresenterStatus FltkPresenter::PropertyChanged(ControlView& control, Property property)
{
    auto it = controls_.find(&control);
    if (it == controls_.end()) return vcl::PresenterStatus::Ok;  // a form not shown yet
    Apply(control, *it->second, property);
    // The panel changes its texts in the middle of a long pass on this thread: draw
    // now, without taking events.
    Fl::flush();
    return vcl::PresenterStatus::Ok;
}

vcl::PresenterStatus FltkPresenter::MessageBox(const char* text, const char* caption, std::uint32_t style,
                                               vcl::MessageBoxResult* result)
{
    std::string title = Utf8(caption);
    fl_message_title(title.empty() ? "ADC" : title.c_str());
    Fl_Widget* icon = fl_message_icon();
    // FLTK's message icon is shared between dialogs, so the colour set for an error would stay on
    // later ones; it is put back after the answer. The label needs no restoring, as each case sets
    // it.
    const Fl_Color iconColour = icon->color();
    // The icon and the buttons are chosen by separate hex digits of the style: 0x24 gives 0x20
    // here and 0x04 for the buttons below.
    switch (style & 0xF0u) {
    case vcl::MbIconError:
        icon->label("X");
        icon->color(FL_RED);
        break;
    case vcl::MbIconQuestion:
        icon->label("?");
        break;
    case vcl::MbIconWarning:
        icon->label("!");
        break;
    default:
        icon->label("i");
        break;
    }
    std::string body = Utf8(text);
    vcl::MessageBoxResult answer = vcl::MessageBoxResult::Ok;
    switch (style & 0x0Fu) {
    case vcl::MbOkCancel:
        // fl_choice returns the index of the button, with "Cancel" as 0 and "OK" as 1. Escape also
        // gives 0, so it counts as Cancel, and as No in the next case. The text goes in as an
        // argument of "%s" so that a percent sign in it is not read as a format.
        answer = fl_choice("%s", "Cancel", "OK", nullptr, body.c_str()) == 1 ? vcl::MessageBoxResult::Ok
                                                                             : vcl::MessageBoxResult::Cancel;
        break;
    case vcl::MbYesNo:
        answer = fl_choice("%s", "No", "Yes", nullptr, body.c_str()) == 1 ? vcl::MessageBoxResult::Yes
                                                                          : vcl::MessageBoxResult::No;
        break;
    default:
        // Other button styles get a plain message, and the answer stays Ok.
        fl_message("%s", body.c_str());
        break;
    }
    icon->color(iconColour);
    if (result != nullptr) *result = answer;
    return vcl::PresenterStatus::Ok;
}

vcl::PresenterStatus FltkPresenter::Help(const char* keyword)
{
    if (!hooks_.help) return vcl::PresenterStatus::Unsupported;
    // A std::string cannot be made from a null pointer, so a missing keyword is passed as an empty
    // one.
    hooks_.help(keyword != nullptr ? keyword : "");
    return vcl::PresenterStatus::Ok;
}

void FltkPresenter::ForEachControl(const std::function<void(ControlView&, Fl_Widget&)>& visit) const
{
    for (const auto& [view, widget] : widgets_) visit(*view, *widget);
}

// Names are compared exactly. If two controls share a name, the order of the view pointers in the
// map decides which one is found.
Fl_Widget* FltkPresenter::WidgetNamed(const std::string& name) const
{
    for (const auto& [view, widget] : widgets_)
        if (name == view->TextProperty(Property::Name)) return widget;
    return nullptr;
}

// In a label FLTK reads "@" as the start of a symbol and "@@" as a plain "@". The loop undoes the
// doubling: "a@@b" gives "a@b". An input's value has no such escapes and is returned as it is.
std::string FltkPresenter::ShownText(const Fl_Widget& widget)
{
    if (auto* input = dynamic_cast<const Fl_Input*>(&widget)) return input->value();
    std::string label = widget.label() != nullptr ? widget.label() : "", out;
    for (std::size_t i = 0; i < label.size(); ++i) {
        out.push_back(label[i]);
        if (label[i] == '@' && i + 1 < label.size() && label[i + 1] == '@') ++i;
    }
    return out;
}

}  // namespace adchost
