/*
 * A text control that adds word wrap, automatic sizing and alignment to TControl, all set from the
 * layout and not through public setters.
 */
#pragma once
#include "Control.h"

namespace vcl {

// IntProperty hands these numbers to the presenter, so they must match the values documented for
// Property::Alignment.
enum class TAlignment : std::int32_t { LeftJustify = 0, RightJustify = 1, Center = 2 };

class TLabel : public TControl {
public:
    TLabel(TComponent* owner, TControl* parent);
    ~TLabel() override;
    bool WordWrap() const { return wordWrap_; }
    TAlignment Alignment() const { return alignment_; }

    ControlKind Kind() const override { return ControlKind::Label; }
    std::int32_t IntProperty(Property property) const override;
    bool ApplyLayoutProperty(const LayoutProperty& property, std::string& error) override;

private:
    bool wordWrap_ = false;
    bool autoSize_ = true;
    TAlignment alignment_ = TAlignment::LeftJustify;
};

}  // namespace vcl
