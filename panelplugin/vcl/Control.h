#pragma once
// The base of everything a form shows. A control is owned by a component (its
// form, which destroys it) and sits inside a parent control (a form or a group
// box), which lists it among its children in creation order.
//
// After its form has been shown, every property change is reported to the
// presenter of the global application object.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Component.h"
#include "FormLayout.h"
#include "Graphics.h"
#include "Presenter.h"

namespace vcl {

class TForm;
using TObject = TComponent;
using TNotifyEvent = std::function<void(TObject* sender)>;
using TKeyPressEvent = std::function<void(TObject* sender, char& key)>;

class TControl : public TComponent, public ControlView {
public:
    TControl(TComponent* owner, TControl* parent);
    ~TControl() override;

    TControl* Parent() const { return parent_; }
    const std::vector<TControl*>& Controls() const { return controls_; }
    // The form this control sits on (itself for a form); null when none.
    virtual TForm* ParentForm();

    std::int32_t Left() const { return left_; }
    std::int32_t Top() const { return top_; }
    std::int32_t Width() const { return width_; }
    std::int32_t Height() const { return height_; }
    void SetBounds(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height);

    bool Visible() const { return visible_; }
    void SetVisible(bool visible);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    bool TabStop() const { return tabStop_; }
    void SetTabStop(bool tabStop);
    std::int32_t TabOrder() const { return tabOrder_; }
    void SetTabOrder(std::int32_t tabOrder);
    TColor Color() const { return color_; }
    void SetColor(TColor color);
    // The font in effect: the parent's while ParentFont holds.
    TFont Font() const;
    void SetFont(const TFont& font);
    bool ParentFont() const { return parentFont_; }

    // Caption of forms, labels, buttons and group boxes; text of edits.
    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& caption);

    // ControlView
    const char* TextProperty(Property property) const override;
    std::int32_t IntProperty(Property property) const override;
    std::int32_t ChildCount() const override;
    ControlView* Child(std::int32_t index) override;
    ControlView* ParentView() override;
    PresenterStatus Click() override;
    PresenterStatus KeyPress(char& key) override;
    PresenterStatus UserTextChanged(const char* text) override;
    PresenterStatus HelpRequest() override;

    // Applies one property of a stored layout. False with `error` set when the
    // control has no such property or the value does not suit it.
    virtual bool ApplyLayoutProperty(const LayoutProperty& property, std::string& error);

protected:
    // Reports a changed property to the presenter once the form is shown.
    void Changed(Property property);
    // Whether the form this control sits on has been shown: asked up the parent
    // chain, and a form answers for itself.
    virtual bool FormShown() const;
    // Stores `value` in `field` and reports `property` when that changes it.
    template <class T, class V>
    void Assign(T& field, const V& value, Property property)
    {
        if (field == value) return;
        field = value;
        Changed(property);
    }
    // Which text property Caption() stands for.
    virtual Property CaptionProperty() const { return Property::Caption; }
    void StoreCaption(const std::string& caption) { caption_ = caption; }

private:
    TControl* parent_;
    std::vector<TControl*> controls_;
    std::int32_t left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    bool visible_ = true;
    bool enabled_ = true;
    bool tabStop_ = false;
    std::int32_t tabOrder_ = -1;
    TColor color_ = clBtnFace;
    TFont font_;
    bool parentFont_ = true;
    std::string caption_;
    mutable std::string textScratch_;
};

// Helpers for ApplyLayoutProperty implementations.
bool LayoutBool(const LayoutProperty& property, bool& out, std::string& error);
bool LayoutInt(const LayoutProperty& property, std::int32_t& out, std::string& error);
bool LayoutString(const LayoutProperty& property, std::string& out, std::string& error);
bool LayoutIdentifier(const LayoutProperty& property, std::string& out, std::string& error);

}  // namespace vcl
