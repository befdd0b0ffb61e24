#include "FltkPresenter.h"

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Scroll.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>
// The X11 headers that FLTK brings in define KeyPress, a name of the presenter contract.
#undef KeyPress

#include <algorithm>
#include <climits>

#include "Cp1252.h"

namespace adchost {

using vcl::ControlKind;
using vcl::ControlView;
using vcl::Property;

// Where a widget finds its control; `view` is cleared when the form goes away,
// so that an event still queued for the widget reaches nothing.
struct FltkPresenter::Binding {
    FltkPresenter* presenter = nullptr;
    ControlView* view = nullptr;
    ControlView* form = nullptr;
    int originX = 0;  // screen position of the parent's client origin
    int originY = 0;
};

namespace {

// The label alignment of the toolkit's labels (left, right, centred).
constexpr auto kLabelAlignment = Property::Alignment;

// Events run panel code, which may close the form: widgets are then deleted only
// after the event is over.
int dispatching = 0;

struct Dispatch {
    Dispatch() { ++dispatching; }
    ~Dispatch() { --dispatching; }
};

std::string Utf8(const char* cp1252) { return Cp1252ToUtf8(cp1252 != nullptr ? cp1252 : ""); }

// FLTK draws "@..." in labels as symbols; a label shows its text as it is.
std::string LabelText(const char* cp1252)
{
    std::string text = Utf8(cp1252), out;
    for (char c : text) {
        out.push_back(c);
        if (c == '@') out.push_back('@');
    }
    return out;
}

Fl_Color ColourOf(std::int32_t tcolor)
{
    auto value = static_cast<std::uint32_t>(tcolor);
    if ((value & 0xFF000000u) == 0xFF000000u) {
        switch (value & 0xFFu) {
        case 5:
            return FL_BACKGROUND2_COLOR;  // window
        case 8:
            return FL_FOREGROUND_COLOR;  // window text
        default:
            return FL_BACKGROUND_COLOR;  // button face and the other system colours
        }
    }
    return fl_rgb_color(static_cast<uchar>(value & 0xFF), static_cast<uchar>((value >> 8) & 0xFF),
                        static_cast<uchar>((value >> 16) & 0xFF));
}

// The panel's texts are laid out for a narrow sans-serif face; a condensed face
// keeps them inside their controls. Fontconfig substitutes when it is missing.
constexpr Fl_Font kPanelFont = FL_FREE_FONT;
constexpr Fl_Font kPanelBoldFont = FL_FREE_FONT + 1;

void RegisterPanelFonts()
{
    static bool done = false;
    if (done) return;
    Fl::set_font(kPanelFont, " DejaVu Sans Condensed");
    Fl::set_font(kPanelBoldFont, "BDejaVu Sans Condensed");
    done = true;
}

// A negative height is the character height in pixels, as the toolkit has it;
// FLTK's size is the whole line's, about one pixel less for this face.
int FontSize(ControlView& v)
{
    int h = v.IntProperty(Property::FontHeight);
    if (h < 0) return std::max(6, -h - 1);
    if (h > 0) return h * 96 / 72;
    return 10;
}

Fl_Font FontOf(ControlView& v)
{
    return v.IntProperty(Property::FontBold) != 0 ? kPanelBoldFont : kPanelFont;
}

// The character a key press delivers to a control, as the toolkit's key event has
// it; false for keys that deliver none (arrows, function keys).
bool KeyChar(char& c)
{
    switch (Fl::event_key()) {
    case FL_Enter:
    case FL_KP_Enter:
        c = '\r';
        return true;
    case FL_BackSpace:
        c = '\b';
        return true;
    case FL_Escape:
        c = 27;
        return true;
    case FL_Tab:
        return false;
    default:
        break;
    }
    if (Fl::event_length() <= 0 || Fl::event_state(FL_CTRL | FL_ALT | FL_META)) return false;
    std::string text =
        Utf8ToCp1252(std::string(Fl::event_text(), static_cast<std::size_t>(Fl::event_length())));
    if (text.size() != 1 || static_cast<unsigned char>(text[0]) < 0x20) return false;
    c = text[0];
    return true;
}

bool IsHelpKey() { return Fl::event_key() == FL_F + 1; }

class FormContent : public Fl_Group {
public:
    FormContent(int x, int y, int w, int h) : Fl_Group(x, y, w, h) {}
    FltkPresenter::Binding binding;

    int handle(int event) override
    {
        if ((event == FL_KEYBOARD || event == FL_SHORTCUT) && binding.view != nullptr) {
            Dispatch d;
            if (IsHelpKey()) {
                binding.view->HelpRequest();
                return 1;
            }
            if (event == FL_KEYBOARD && Fl::event_key() == FL_Tab) {
                binding.presenter->FocusNext(*binding.view, Fl::event_state(FL_SHIFT) != 0);
                return 1;
            }
            // A key no control took, with no control of this form focused: the
            // form's own key press.
            char c = 0;
            if (event == FL_SHORTCUT && !contains(Fl::focus()) && KeyChar(c)) {
                binding.view->KeyPress(c);
                return 1;
            }
        }
        return Fl_Group::handle(event);
    }
};

class GroupBoxWidget : public Fl_Group {
public:
    GroupBoxWidget(int x, int y, int w, int h) : Fl_Group(x, y, w, h) {}
    FltkPresenter::Binding binding;

    int handle(int event) override
    {
        // Tab order is the form's business, not the group's own navigation.
        if (event == FL_KEYBOARD) return 0;
        return Fl_Group::handle(event);
    }

protected:
    void draw() override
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
};

class LabelWidget : public Fl_Box {
public:
    LabelWidget(int x, int y, int w, int h) : Fl_Box(x, y, w, h) {}
    FltkPresenter::Binding binding;
};

// A read-only edit: sunken box showing the text.
class TextBoxWidget : public Fl_Box {
public:
    TextBoxWidget(int x, int y, int w, int h) : Fl_Box(x, y, w, h) {}
    FltkPresenter::Binding binding;
};

class InputWidget : public Fl_Input {
public:
    InputWidget(int x, int y, int w, int h) : Fl_Input(x, y, w, h) {}
    FltkPresenter::Binding binding;

    int handle(int event) override
    {
        if (event == FL_KEYBOARD && binding.view != nullptr) {
            Dispatch d;
            if (IsHelpKey()) {
                binding.view->HelpRequest();
                return 1;
            }
            char c = 0;
            if (KeyChar(c)) {
                const char typed = c;
                binding.view->KeyPress(c);
                if (c == '\0') return 1;
                if (c != typed) {
                    // The handler put another character in place of the typed one.
                    if (static_cast<unsigned char>(c) >= 0x20) {
                        std::string u = Cp1252ToUtf8(std::string(1, c));
                        replace(position(), mark(), u.c_str(), static_cast<int>(u.size()));
                        do_callback();
                    }
                    return 1;
                }
            }
        }
        int handled = Fl_Input::handle(event);
        // FLTK redraws an input piecemeal while typing, which leaves stale pixels
        // beside the text in a double-buffered frame: draw it whole.
        if (event == FL_KEYBOARD || event == FL_FOCUS || event == FL_UNFOCUS) redraw();
        return handled;
    }
};

class ButtonWidget : public Fl_Button {
public:
    ButtonWidget(int x, int y, int w, int h) : Fl_Button(x, y, w, h) {}
    FltkPresenter::Binding binding;

    int handle(int event) override
    {
        if (event == FL_KEYBOARD && binding.view != nullptr && Fl::focus() == this) {
            if (IsHelpKey()) {
                Dispatch d;
                binding.view->HelpRequest();
                return 1;
            }
            if (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter) {
                do_callback();
                return 1;
            }
        }
        return Fl_Button::handle(event);
    }
};

// The form's window inside the frame: an MDI-style title strip over the scrolled
// client area.
class FormFrame : public Fl_Group {
public:
    FormFrame(int x, int y, int w, int h) : Fl_Group(x, y, w, h)
    {
        title = new Fl_Box(x, y, w, kTitleHeight);
        title->box(FL_FLAT_BOX);
        title->color(fl_rgb_color(10, 36, 106));
        title->labelcolor(FL_WHITE);
        title->labelfont(FL_HELVETICA_BOLD);
        title->labelsize(12);
        title->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
        scroll = new Fl_Scroll(x, y + kTitleHeight, w, h - kTitleHeight);
        scroll->box(FL_FLAT_BOX);
        scroll->end();
        end();
        resizable(scroll);
    }
    static constexpr int kTitleHeight = 20;
    Fl_Box* title;
    Fl_Scroll* scroll;
};

FltkPresenter::Binding* BindingOf(Fl_Widget* w, ControlKind kind)
{
    switch (kind) {
    case ControlKind::Form:
        return &static_cast<FormContent*>(w)->binding;
    case ControlKind::GroupBox:
        return &static_cast<GroupBoxWidget*>(w)->binding;
    case ControlKind::Label:
        return &static_cast<LabelWidget*>(w)->binding;
    case ControlKind::Button:
        return &static_cast<ButtonWidget*>(w)->binding;
    case ControlKind::Edit:
        break;
    }
    if (auto* input = dynamic_cast<InputWidget*>(w)) return &input->binding;
    return &static_cast<TextBoxWidget*>(w)->binding;
}

void OnButton(Fl_Widget*, void* data)
{
    auto* b = static_cast<FltkPresenter::Binding*>(data);
    if (b->view == nullptr) return;
    Dispatch d;
    b->view->Click();
}

void OnInputChanged(Fl_Widget* w, void* data)
{
    auto* b = static_cast<FltkPresenter::Binding*>(data);
    if (b->view == nullptr) return;
    Dispatch d;
    b->view->UserTextChanged(Utf8ToCp1252(static_cast<Fl_Input*>(w)->value()).c_str());
}

}  // namespace

FltkPresenter::FltkPresenter(Fl_Group& clientArea, Hooks hooks)
    : client_(clientArea), hooks_(std::move(hooks))
{
    RegisterPanelFonts();
}

bool FltkPresenter::IsBoldFont(int font) { return font == kPanelBoldFont; }

FltkPresenter::~FltkPresenter()
{
    while (!formRoots_.empty()) Forget(*formRoots_.begin()->first);
}

Fl_Widget* FltkPresenter::Build(ControlView& view, Fl_Group& parent, int originX, int originY)
{
    const ControlKind kind = view.Kind();
    const int x = originX + view.IntProperty(Property::Left);
    const int y = originY + view.IntProperty(Property::Top);
    const int w = std::max(1, view.IntProperty(Property::Width));
    const int h = std::max(1, view.IntProperty(Property::Height));
    Fl_Group::current(nullptr);
    Fl_Widget* widget = nullptr;
    switch (kind) {
    case ControlKind::GroupBox: {
        auto* g = new GroupBoxWidget(x, y, w, h);
        g->align(FL_ALIGN_INSIDE | FL_ALIGN_TOP_LEFT);  // drawn by the box itself, on its frame
        g->end();
        g->resizable(nullptr);
        widget = g;
        break;
    }
    case ControlKind::Label: {
        auto* l = new LabelWidget(x, y, w, h);
        l->box(FL_NO_BOX);
        widget = l;
        break;
    }
    case ControlKind::Edit:
        if (view.IntProperty(Property::ReadOnly) != 0) {
            auto* t = new TextBoxWidget(x, y, w, h);
            t->box(FL_DOWN_BOX);
            widget = t;
        } else {
            auto* in = new InputWidget(x, y, w, h);
            in->when(FL_WHEN_CHANGED);
            widget = in;
        }
        break;
    case ControlKind::Button: {
        auto* b = new ButtonWidget(x, y, w, h);
        widget = b;
        break;
    }
    case ControlKind::Form:
        return nullptr;  // forms are built by FormShown
    }
    parent.add(widget);
    Binding* b = BindingOf(widget, kind);
    b->presenter = this;
    b->view = &view;
    b->originX = originX;
    b->originY = originY;
    b->form = nullptr;  // set for the whole tree once the form is built
    widgets_[&view] = widget;
    bindings_[&view] = b;
    if (kind == ControlKind::Button) widget->callback(OnButton, b);
    if (kind == ControlKind::Edit && dynamic_cast<InputWidget*>(widget) != nullptr)
        widget->callback(OnInputChanged, b);

    for (Property p : {Property::Caption, Property::Text, Property::Visible, Property::Enabled,
                       Property::Color, Property::FontHeight, Property::RightToLeftReading,
                       Property::WordWrap, Property::TabStop, kLabelAlignment})
        Apply(view, *widget, p);

    if (kind == ControlKind::GroupBox) {
        auto* g = static_cast<Fl_Group*>(widget);
        for (std::int32_t i = 0; i < view.ChildCount(); ++i)
            if (ControlView* child = view.Child(i)) Build(*child, *g, x, y);
    }
    return widget;
}

vcl::PresenterStatus FltkPresenter::FormShown(ControlView& form)
{
    if (form.Kind() != ControlKind::Form) return vcl::PresenterStatus::Failed;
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
    client_.resizable(frame);

    Fl_Scroll* scroll = frame->scroll;
    int cw = form.IntProperty(Property::ScrollWidth), ch = form.IntProperty(Property::ScrollHeight);
    if (cw <= 0) cw = scroll->w() - scroll->scrollbar_size();
    if (ch <= 0) ch = scroll->h() - scroll->scrollbar_size();
    Fl_Group::current(nullptr);
    auto* content = new FormContent(scroll->x(), scroll->y(), cw, ch);
    content->end();
    content->resizable(nullptr);
    content->box(FL_FLAT_BOX);
    scroll->add(content);
    content->binding.presenter = this;
    content->binding.view = &form;
    content->binding.form = &form;
    widgets_[&form] = content;
    bindings_[&form] = &content->binding;
    formRoots_[&form] = frame;

    for (std::int32_t i = 0; i < form.ChildCount(); ++i)
        if (ControlView* child = form.Child(i)) Build(*child, *content, content->x(), content->y());
    for (auto& [view, binding] : bindings_)
        if (binding->form == nullptr) binding->form = &form;

    Apply(form, *content, Property::Color);
    scroll->color(content->color());
    frame->title->copy_label(LabelText(form.TextProperty(Property::Caption)).c_str());
    if (hooks_.caption) hooks_.caption(Utf8(form.TextProperty(Property::Caption)));
    BuildTabChain(form);
    client_.redraw();
    frame->show();
    if (!tabChains_[&form].empty()) tabChains_[&form].front()->take_focus();
    Fl::flush();
    return vcl::PresenterStatus::Ok;
}

void FltkPresenter::BuildTabChain(ControlView& form)
{
    std::vector<Fl_Widget*> chain;
    auto walk = [&](auto&& self, ControlView& parent) -> void {
        std::vector<std::pair<std::int64_t, ControlView*>> order;
        for (std::int32_t i = 0; i < parent.ChildCount(); ++i) {
            ControlView* c = parent.Child(i);
            if (c == nullptr) continue;
            std::int32_t tab = c->IntProperty(Property::TabOrder);
            order.push_back({(tab < 0 ? std::int64_t{INT_MAX} : tab) * 100000 + i, c});
        }
        std::sort(order.begin(), order.end(), [](auto& a, auto& b) { return a.first < b.first; });
        for (auto& [key, c] : order) {
            if (c->Kind() == ControlKind::GroupBox) {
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
    int i = at == chain.end() ? (backwards ? 0 : -1) : static_cast<int>(at - chain.begin());
    for (int step = 0; step < n; ++step) {
        i = (i + (backwards ? n - 1 : 1)) % n;
        Fl_Widget* w = chain[static_cast<std::size_t>(i)];
        if (w->active_r() && w->visible_r() && w->take_focus()) return;
    }
}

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
    for (auto it = bindings_.begin(); it != bindings_.end();) {
        if (it->second->form == &form) {
            it->second->view = nullptr;
            widgets_.erase(it->first);
            it = bindings_.erase(it);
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
    if (client_.resizable() == frame) client_.resizable(nullptr);
    if (dispatching > 0)
        Fl::delete_widget(frame);
    else
        delete frame;
    client_.redraw();
}

vcl::PresenterStatus FltkPresenter::FormDestroyed(ControlView& form)
{
    if (!formRoots_.contains(&form)) return vcl::PresenterStatus::Ok;
    Forget(form);
    return vcl::PresenterStatus::Ok;
}

void FltkPresenter::Place(ControlView& view, Fl_Widget& widget)
{
    Binding* b = bindings_[&view];
    if (b == nullptr || view.Kind() == ControlKind::Form) return;
    const int x = b->originX + view.IntProperty(Property::Left);
    const int y = b->originY + view.IntProperty(Property::Top);
    widget.resize(x, y, std::max(1, view.IntProperty(Property::Width)),
                  std::max(1, view.IntProperty(Property::Height)));
    if (view.Kind() == ControlKind::GroupBox) {
        for (std::int32_t i = 0; i < view.ChildCount(); ++i) {
            ControlView* c = view.Child(i);
            if (c == nullptr || !widgets_.contains(c)) continue;
            bindings_[c]->originX = x;
            bindings_[c]->originY = y;
            Place(*c, *widgets_[c]);
        }
    }
}

void FltkPresenter::Apply(ControlView& view, Fl_Widget& widget, Property property)
{
    const ControlKind kind = view.Kind();
    auto* input = kind == ControlKind::Edit ? dynamic_cast<Fl_Input*>(&widget) : nullptr;
    if (property == kLabelAlignment) property = Property::WordWrap;  // both set the label's alignment
    switch (property) {
    case Property::Caption:
        if (kind == ControlKind::Form) {
            if (auto it = formRoots_.find(&view); it != formRoots_.end())
                static_cast<FormFrame*>(it->second)
                    ->title->copy_label(LabelText(view.TextProperty(property)).c_str());
            if (hooks_.caption) hooks_.caption(Utf8(view.TextProperty(property)));
        } else if (kind != ControlKind::Edit) {
            widget.copy_label(LabelText(view.TextProperty(property)).c_str());
        }
        break;
    case Property::Text:
        if (kind != ControlKind::Edit) break;
        if (input != nullptr)
            input->value(Utf8(view.TextProperty(property)).c_str());
        else
            widget.copy_label(LabelText(view.TextProperty(property)).c_str());
        break;
    case Property::Left:
    case Property::Top:
    case Property::Width:
    case Property::Height:
        Place(view, widget);
        break;
    case Property::Visible:
        if (kind == ControlKind::Form) break;
        if (view.IntProperty(property) != 0)
            widget.show();
        else
            widget.hide();
        break;
    case Property::Enabled:
        if (view.IntProperty(property) != 0)
            widget.activate();
        else
            widget.deactivate();
        break;
    case Property::Color:
        if (kind == ControlKind::Button) break;  // buttons keep the face colour
        widget.color(ColourOf(view.IntProperty(property)));
        break;
    case Property::FontName:
    case Property::FontHeight:
    case Property::FontBold:
        widget.labelfont(FontOf(view));
        widget.labelsize(FontSize(view));
        if (input != nullptr) {
            input->textfont(FontOf(view));
            input->textsize(FontSize(view));
        }
        break;
    case Property::RightToLeftReading:
        if (kind == ControlKind::Edit && input == nullptr)
            widget.align(FL_ALIGN_INSIDE | FL_ALIGN_CLIP |
                         (view.IntProperty(property) != 0 ? FL_ALIGN_RIGHT : FL_ALIGN_LEFT));
        break;
    case Property::WordWrap:
        if (kind == ControlKind::Label) {
            Fl_Align align = FL_ALIGN_INSIDE | FL_ALIGN_TOP;
            switch (view.IntProperty(kLabelAlignment)) {
            case 1:
                align |= FL_ALIGN_RIGHT;
                break;
            case 2:
                break;
            default:
                align |= FL_ALIGN_LEFT;
                break;
            }
            if (view.IntProperty(Property::WordWrap) != 0) align |= FL_ALIGN_WRAP;
            widget.align(align);
        }
        break;
    case Property::TabStop:
        if (kind == ControlKind::Button || input != nullptr)
            widget.visible_focus(view.IntProperty(property) != 0);
        break;
    case Property::ScrollWidth:
    case Property::ScrollHeight:
        if (kind == ControlKind::Form) {
            int cw = view.IntProperty(Property::ScrollWidth), ch = view.IntProperty(Property::ScrollHeight);
            if (cw > 0 && ch > 0) widget.size(cw, ch);
            if (widget.parent() != nullptr) widget.parent()->redraw();
        }
        break;
    default:
        break;
    }
    widget.redraw();
}

vcl::PresenterStatus FltkPresenter::PropertyChanged(ControlView& control, Property property)
{
    auto it = widgets_.find(&control);
    if (it == widgets_.end()) return vcl::PresenterStatus::Ok;  // a form not shown yet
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
    const Fl_Color iconColour = icon->color();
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
        answer = fl_choice("%s", "Cancel", "OK", nullptr, body.c_str()) == 1 ? vcl::MessageBoxResult::Ok
                                                                             : vcl::MessageBoxResult::Cancel;
        break;
    case vcl::MbYesNo:
        answer = fl_choice("%s", "No", "Yes", nullptr, body.c_str()) == 1 ? vcl::MessageBoxResult::Yes
                                                                          : vcl::MessageBoxResult::No;
        break;
    default:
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
    hooks_.help(keyword != nullptr ? keyword : "");
    return vcl::PresenterStatus::Ok;
}

void FltkPresenter::ForEachControl(const std::function<void(ControlView&, Fl_Widget&)>& visit) const
{
    for (const auto& [view, widget] : widgets_) visit(*view, *widget);
}

Fl_Widget* FltkPresenter::WidgetNamed(const std::string& name) const
{
    for (const auto& [view, widget] : widgets_)
        if (name == view->TextProperty(Property::Name)) return widget;
    return nullptr;
}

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
