#pragma once
#include "Control.h"

namespace vcl {

class TButton : public TControl {
public:
    TButton(TComponent* owner, TControl* parent);
    ~TButton() override;
    TNotifyEvent OnClick;

    ControlKind Kind() const override { return ControlKind::Button; }
    // Runs OnClick with the button as sender; a disabled button ignores clicks.
    PresenterStatus Click() override;
    bool ApplyLayoutProperty(const LayoutProperty& property, std::string& error) override;
};

}  // namespace vcl
