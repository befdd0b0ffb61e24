/*
 * A container control that adds only its kind to what TControl provides.
 */
#pragma once
#include "Control.h"

namespace vcl {

class TGroupBox : public TControl {
public:
    TGroupBox(TComponent* owner, TControl* parent);
    ~TGroupBox() override;
    ControlKind Kind() const override { return ControlKind::GroupBox; }
};

}  // namespace vcl
