/*
 * Builds a form from a stored layout, binds its key-press event to a registered handler and tells
 * the presenter when the form is shown, closed or destroyed. Loading parses the text, applies the
 * root's properties to the form, then creates the children depth first, each owned by the form
 * whichever box it sits in. Handlers must be registered before loading, as names are resolved
 * while properties are applied. The shown_ flag decides whether the presenter hears of closing and
 * destruction.
 */
#include "Form.h"

#include <new>

#include "Application.h"
#include "Button.h"
#include "Edit.h"
#include "GroupBox.h"
#include "Label.h"

namespace vcl {

TForm::TForm(TComponent* owner) : TControl(owner, nullptr)
{
    // A new form starts hidden and with its own font: SetFont turns ParentFont off, so controls
    // that inherit end their climb here.
    SetVisible(false);
    TFont font;
    SetFont(font);
}

TForm::~TForm() { DestroyForm(); }

void TForm::DestroyForm()
{
    // The presenter is told first, while the controls still exist. Clearing shown_ makes a second
    // call silent, which matters when a derived destructor calls this before ~TForm does.
    if (shown_) {
        if (Presenter* presenter = Application->GetPresenter()) presenter->FormDestroyed(*this);
        shown_ = false;
    }
    // The controls still reach this form (their parent) while they go.
    DestroyComponents();
}

void TForm::RegisterHandler(const std::string& name, TNotifyEvent handler)
{
    notifyHandlers_[name] = std::move(handler);
}

void TForm::RegisterHandler(const std::string& name, TKeyPressEvent handler)
{
    keyHandlers_[name] = std::move(handler);
}

const TNotifyEvent* TForm::FindNotifyHandler(const std::string& name) const
{
    auto it = notifyHandlers_.find(name);
    return it != notifyHandlers_.end() ? &it->second : nullptr;
}

const TKeyPressEvent* TForm::FindKeyPressHandler(const std::string& name) const
{
    auto it = keyHandlers_.find(name);
    return it != keyHandlers_.end() ? &it->second : nullptr;
}

bool TForm::BindKeyPress(const TForm* form, const LayoutProperty& property, TKeyPressEvent& event,
                         std::string& error)
{
    std::string handler;
    if (!LayoutIdentifier(property, handler, error)) return false;
    const TKeyPressEvent* found = form != nullptr ? form->FindKeyPressHandler(handler) : nullptr;
    if (found == nullptr) {
        error = "no key-press handler '" + handler + "'";
        return false;
    }
    // The handler is copied into the event, so registering the name again later does not change an
    // event already bound.
    event = *found;
    return true;
}

TComponent* TForm::FindComponent(std::string_view name) const
{
    // Unnamed components have an empty name, so without this test an empty search would return the
    // first of them.
    if (name.empty()) return nullptr;
    for (std::int32_t i = 0; i < ComponentCount(); ++i) {
        TComponent* c = Component(i);
        if (c->Name() == name) return c;
    }
    return nullptr;
}

void TForm::SetFormStyle(FormStyle style) { Assign(formStyle_, style, Property::FormStyle); }

void TForm::SetWindowState(vcl::WindowState state) { Assign(windowState_, state, Property::WindowState); }

void TForm::SetBorderStyle(vcl::BorderStyle style) { Assign(borderStyle_, style, Property::BorderStyle); }

void TForm::SetBorderIcons(std::int32_t icons) { Assign(borderIcons_, icons, Property::BorderIcons); }

void TForm::SetHelpKeyword(const std::string& keyword)
{
    Assign(helpKeyword_, keyword, Property::HelpKeyword);
}

void TForm::SetKeyPreview(bool preview) { Assign(keyPreview_, preview, Property::KeyPreview); }

// Each extent is compared and reported on its own: going from 400 by 200 to 400 by 300 reports
// ScrollHeight alone.
void TForm::SetScrollRange(std::int32_t width, std::int32_t height)
{
    if (scrollWidth_ != width) {
        scrollWidth_ = width;
        Changed(Property::ScrollWidth);
    }
    if (scrollHeight_ != height) {
        scrollHeight_ = height;
        Changed(Property::ScrollHeight);
    }
}

void TForm::Show()
{
    // On a first showing the visibility changes before shown_ is set, so the presenter meets the
    // form through FormShown and not through a property report about a form it does not know.
    SetVisible(true);
    shown_ = true;
    if (Presenter* presenter = Application->GetPresenter()) presenter->FormShown(*this);
}

void TForm::Close()
{
    SetVisible(false);
    // A form that was never shown is only marked hidden. Otherwise shown_ stays set after closing,
    // so DestroyForm still sends FormDestroyed.
    if (!shown_) return;
    if (Presenter* presenter = Application->GetPresenter()) presenter->FormClosed(*this);
}

// Gives the form a look at a key meant for one of its controls. The handler gets the key by
// reference, so it can change what the control goes on to handle.
void TForm::PreviewKey(TControl&, char& key)
{
    if (keyPreview_ && OnKeyPress) OnKeyPress(this, key);
}

const char* TForm::TextProperty(Property property) const
{
    if (property == Property::HelpKeyword) return helpKeyword_.c_str();
    return TControl::TextProperty(property);
}

std::int32_t TForm::IntProperty(Property property) const
{
    switch (property) {
    case Property::FormStyle:
        return static_cast<std::int32_t>(formStyle_);
    case Property::WindowState:
        return static_cast<std::int32_t>(windowState_);
    case Property::BorderStyle:
        return static_cast<std::int32_t>(borderStyle_);
    case Property::BorderIcons:
        return borderIcons_;
    case Property::KeyPreview:
        return keyPreview_;
    case Property::ScrollWidth:
        return scrollWidth_;
    case Property::ScrollHeight:
        return scrollHeight_;
    case Property::TabStop:
        return 0;
    default:
        return TControl::IntProperty(property);
    }
}

// A key sent to the form itself needs no preview, so keyPreview_ is not consulted, and the answer
// is Ok even with no handler.
PresenterStatus TForm::KeyPress(char& key)
{
    if (OnKeyPress) OnKeyPress(this, key);
    return PresenterStatus::Ok;
}

PresenterStatus TForm::HelpRequest()
{
    // This ends the climb begun in TControl::HelpRequest. An empty keyword gives Unsupported; a
    // keyword the application cannot serve gives Failed.
    if (helpKeyword_.empty()) return PresenterStatus::Unsupported;
    return Application->HelpKeyword(helpKeyword_) ? PresenterStatus::Ok : PresenterStatus::Failed;
}

namespace {

template <typename Enum>
struct Named {
    const char* name;
    Enum value;
};

// The table's length N is deduced from the array, so adding a row is enough to accept a new name.
// `out` changes only on a match.
template <typename Enum, std::size_t N>
bool LayoutEnum(const LayoutProperty& property, const Named<Enum> (&names)[N], Enum& out, std::string& error)
{
    std::string name;
    if (!LayoutIdentifier(property, name, error)) return false;
    for (const auto& n : names)
        if (name == n.name) return out = n.value, true;
    error = "unknown value '" + name + "' of '" + property.name + "'";
    return false;
}

const Named<FormStyle> kFormStyles[] = {
    {"fsNormal", FormStyle::Normal}, {"fsMDIChild", FormStyle::MDIChild}, {"fsMDIForm", FormStyle::MDIForm}};
const Named<WindowState> kWindowStates[] = {{"wsNormal", WindowState::Normal},
                                            {"wsMinimized", WindowState::Minimized},
                                            {"wsMaximized", WindowState::Maximized}};
const Named<BorderStyle> kBorderStyles[] = {{"bsNone", BorderStyle::None},
                                            {"bsSingle", BorderStyle::Single},
                                            {"bsSizeable", BorderStyle::Sizeable},
                                            {"bsDialog", BorderStyle::Dialog}};
const Named<std::int32_t> kBorderIcons[] = {{"biSystemMenu", BorderIconSystemMenu},
                                            {"biMinimize", BorderIconMinimize},
                                            {"biMaximize", BorderIconMaximize},
                                            {"biHelp", BorderIconHelp}};

}  // namespace

bool TForm::ApplyLayoutProperty(const LayoutProperty& property, std::string& error)
{
    const std::string& name = property.name;
    if (name == "FormStyle") return LayoutEnum(property, kFormStyles, formStyle_, error);
    if (name == "WindowState") return LayoutEnum(property, kWindowStates, windowState_, error);
    if (name == "BorderStyle") return LayoutEnum(property, kBorderStyles, borderStyle_, error);
    if (name == "BorderIcons") {
        if (property.value.type != LayoutValue::Type::Set) {
            error = "'BorderIcons' takes a set";
            return false;
        }
        // Bits gather in a local and reach borderIcons_ only when every item is known: a set of
        // biMinimize and biHelp becomes BorderIconMinimize | BorderIconHelp. An empty set clears
        // them all.
        std::int32_t icons = 0;
        for (const std::string& item : property.value.items) {
            // Wraps the item as an identifier property under the set's name, so LayoutEnum can
            // look it up and mention BorderIcons in its message.
            LayoutProperty one{name, {LayoutValue::Type::Identifier, 0, item, {}}, property.line};
            std::int32_t icon = 0;
            if (!LayoutEnum(one, kBorderIcons, icon, error)) return false;
            icons |= icon;
        }
        borderIcons_ = icons;
        return true;
    }
    if (name == "HelpKeyword") return LayoutString(property, helpKeyword_, error);
    if (name == "KeyPreview") return LayoutBool(property, keyPreview_, error);
    if (name == "HorzScrollBar.Range") return LayoutInt(property, scrollWidth_, error);
    if (name == "VertScrollBar.Range") return LayoutInt(property, scrollHeight_, error);
    // Visible is only noted here. Showing waits until LoadFromLayout has built the controls, or
    // the presenter would be given a form without them.
    if (name == "Visible") return LayoutBool(property, showOnLoad_, error);
    if (name == "OnKeyPress") return BindKeyPress(this, property, OnKeyPress, error);
    return TControl::ApplyLayoutProperty(property, error);
}

// Adds the property's line to the plain message ApplyLayoutProperty returns. Properties take
// effect in layout order, and those before a failing one stay applied.
bool TForm::Apply(TControl& control, const LayoutObject& object, LayoutError& error)
{
    for (const LayoutProperty& property : object.properties) {
        std::string message;
        if (!control.ApplyLayoutProperty(property, message)) {
            error.line = property.line;
            error.message = message;
            return false;
        }
    }
    return true;
}

bool TForm::Build(TControl& parent, const LayoutObject& object, LayoutError& error)
{
    for (const LayoutObject& child : object.children) {
        // Names must be unique over the whole form, not just within one box, because FindComponent
        // searches the form's single list of owned components.
        if (child.name.empty() || FindComponent(child.name) != nullptr) {
            error.line = child.line;
            error.message =
                child.name.empty() ? "control without a name" : "duplicate name '" + child.name + "'";
            return false;
        }
        // The constructor enters the control in the form's list, so the error returns below need
        // no delete: LoadFromLayout destroys what was built so far.
        TControl* control = nullptr;
        if (child.className == "TGroupBox")
            control = new (std::nothrow) TGroupBox(this, &parent);
        else if (child.className == "TLabel")
            control = new (std::nothrow) TLabel(this, &parent);
        else if (child.className == "TEdit")
            control = new (std::nothrow) TEdit(this, &parent);
        else if (child.className == "TButton")
            control = new (std::nothrow) TButton(this, &parent);
        else {
            error.line = child.line;
            error.message = "unknown control class '" + child.className + "'";
            return false;
        }
        if (control == nullptr) {
            error.line = child.line;
            error.message = "out of memory";
            return false;
        }
        control->SetName(child.name);
        // The control's own properties come before its children, as a child's Font property may
        // copy the font in effect on its parent.
        if (!Apply(*control, child, error)) return false;
        if (!child.children.empty()) {
            if (child.className != "TGroupBox") {
                error.line = child.children.front().line;
                error.message = "'" + child.name + "' cannot hold controls";
                return false;
            }
            if (!Build(*control, child, error)) return false;
        }
    }
    return true;
}

bool TForm::LoadFromLayout(std::string_view layout, std::string_view className, LayoutError& error)
{
    LayoutObject root;
    if (!ParseLayout(layout, root, error)) return false;
    bool ok = true;
    if (root.className != className) {
        error.line = root.line;
        error.message = "layout of '" + root.className + "', not of '" + std::string(className) + "'";
        ok = false;
    }
    if (ok) {
        SetName(root.name);
        ok = Apply(*this, root, error) && Build(*this, root, error);
    }
    if (!ok) {
        // This clears every component the form owns, including any that were there before loading.
        // The form keeps the name and properties applied so far.
        DestroyComponents();
        showOnLoad_ = false;
        return false;
    }
    if (showOnLoad_) Show();
    return true;
}

}  // namespace vcl
