#pragma once
#include "Control.h"

namespace vcl {

// A one-line text edit. Its text is Caption(); Text()/SetText() name it so.
class TEdit : public TControl {
public:
    TEdit(TComponent* owner, TControl* parent);
    ~TEdit() override;

    const std::string& Text() const { return Caption(); }
    void SetText(const std::string& text) { SetCaption(text); }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool readOnly);
    // Right-to-left reading order: the text is shown right-aligned.
    bool RightToLeftReading() const { return rightToLeft_; }
    void SetRightToLeftReading(bool rightToLeft);
    TKeyPressEvent OnKeyPress;

    ControlKind Kind() const override { return ControlKind::Edit; }
    std::int32_t IntProperty(Property property) const override;
    // The form's preview (when on), then OnKeyPress; a read-only or disabled edit
    // takes no keys.
    PresenterStatus KeyPress(char& key) override;
    PresenterStatus UserTextChanged(const char* text) override;
    bool ApplyLayoutProperty(const LayoutProperty& property, std::string& error) override;

protected:
    Property CaptionProperty() const override { return Property::Text; }

private:
    bool readOnly_ = false;
    bool rightToLeft_ = false;
};

}  // namespace vcl
