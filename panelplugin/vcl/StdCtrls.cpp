/*
 * Implements the edit, button, label and group box on top of TControl. Each class handles the
 * layout and integer properties it adds and passes the rest to the base class. Layout values are
 * written straight into the fields while a form is built, and event names are resolved against
 * handlers registered on the parent form. Later, the presenter delivers user input through Click,
 * KeyPress and UserTextChanged, which refuse it while a control is disabled.
 */
#include "Application.h"
#include "Button.h"
#include "Edit.h"
#include "Form.h"
#include "GroupBox.h"
#include "Label.h"

namespace vcl {

TEdit::TEdit(TComponent* owner, TControl* parent) : TControl(owner, parent)
{
    SetTabStop(true);
    SetColor(clWindow);
}

// Runs in this destructor because the object is still a TEdit here; once the base destructor
// starts, virtual calls no longer reach TEdit's overrides. The other controls do the same.
TEdit::~TEdit() { DestroyComponents(); }

void TEdit::SetReadOnly(bool readOnly) { Assign(readOnly_, readOnly, Property::ReadOnly); }

void TEdit::SetRightToLeftReading(bool rightToLeft)
{
    Assign(rightToLeft_, rightToLeft, Property::RightToLeftReading);
}

std::int32_t TEdit::IntProperty(Property property) const
{
    if (property == Property::ReadOnly) return readOnly_;
    if (property == Property::RightToLeftReading) return rightToLeft_;
    return TControl::IntProperty(property);
}

PresenterStatus TEdit::KeyPress(char& key)
{
    if (!Enabled()) return PresenterStatus::Unsupported;
    // The form sees the key first and may change it. If it sets the null character, the edit's own
    // handler is skipped.
    if (TForm* form = ParentForm()) form->PreviewKey(*this, key);
    if (key != '\0' && OnKeyPress) OnKeyPress(this, key);
    // Ok means delivered, even if a handler consumed the key; the caller learns that from `key`.
    return PresenterStatus::Ok;
}

PresenterStatus TEdit::UserTextChanged(const char* text)
{
    // A refused change leaves the stored text as it was.
    if (readOnly_ || !Enabled() || text == nullptr) return PresenterStatus::Unsupported;
    StoreCaption(text);
    return PresenterStatus::Ok;
}

bool TEdit::ApplyLayoutProperty(const LayoutProperty& property, std::string& error)
{
    if (property.name == "ReadOnly") return LayoutBool(property, readOnly_, error);
    if (property.name == "BiDiMode") {
        std::string mode;
        if (!LayoutIdentifier(property, mode, error)) return false;
        // The comparison is case-sensitive, and an unknown mode fails before rightToLeft_ is
        // touched.
        if (mode != "bdLeftToRight" && mode != "bdRightToLeft") {
            error = "unknown BiDiMode '" + mode + "'";
            return false;
        }
        rightToLeft_ = mode == "bdRightToLeft";
        return true;
    }
    if (property.name == "ParentBiDiMode") {
        // The value must still be a valid boolean, but it has no effect on the control.
        bool ignored = false;
        return LayoutBool(property, ignored, error);
    }
    if (property.name == "OnKeyPress") return TForm::BindKeyPress(ParentForm(), property, OnKeyPress, error);
    return TControl::ApplyLayoutProperty(property, error);
}

TButton::TButton(TComponent* owner, TControl* parent) : TControl(owner, parent) { SetTabStop(true); }

TButton::~TButton() { DestroyComponents(); }

PresenterStatus TButton::Click()
{
    if (!Enabled()) return PresenterStatus::Unsupported;
    // A button without a handler still reports Ok, unlike a disabled one.
    if (OnClick) OnClick(this);
    return PresenterStatus::Ok;
}

bool TButton::ApplyLayoutProperty(const LayoutProperty& property, std::string& error)
{
    if (property.name == "OnClick") {
        std::string handler;
        if (!LayoutIdentifier(property, handler, error)) return false;
        // The handler must be registered on the form before the layout is loaded; an unknown name,
        // or a button outside any form, makes the property fail.
        const TNotifyEvent* event =
            ParentForm() != nullptr ? ParentForm()->FindNotifyHandler(handler) : nullptr;
        if (event == nullptr) {
            error = "no click handler '" + handler + "'";
            return false;
        }
        // Copies the handler, so registering another under that name later does not change this
        // button.
        OnClick = *event;
        return true;
    }
    return TControl::ApplyLayoutProperty(property, error);
}

TLabel::TLabel(TComponent* owner, TControl* parent) : TControl(owner, parent) {}

TLabel::~TLabel() { DestroyComponents(); }

std::int32_t TLabel::IntProperty(Property property) const
{
    if (property == Property::WordWrap) return wordWrap_;
    if (property == Property::Alignment) return static_cast<std::int32_t>(alignment_);
    return TControl::IntProperty(property);
}

bool TLabel::ApplyLayoutProperty(const LayoutProperty& property, std::string& error)
{
    if (property.name == "WordWrap") return LayoutBool(property, wordWrap_, error);
    if (property.name == "AutoSize") return LayoutBool(property, autoSize_, error);
    if (property.name == "Alignment") {
        std::string alignment;
        if (!LayoutIdentifier(property, alignment, error)) return false;
        if (alignment == "taLeftJustify")
            alignment_ = TAlignment::LeftJustify;
        else if (alignment == "taRightJustify")
            alignment_ = TAlignment::RightJustify;
        else if (alignment == "taCenter")
            alignment_ = TAlignment::Center;
        else {
            // alignment_ keeps its previous value when the name is unknown.
            error = "unknown alignment '" + alignment + "'";
            return false;
        }
        return true;
    }
    return TControl::ApplyLayoutProperty(property, error);
}

TGroupBox::TGroupBox(TComponent* owner, TControl* parent) : TControl(owner, parent) {}

TGroupBox::~TGroupBox() { DestroyComponents(); }

}  // namespace vcl
