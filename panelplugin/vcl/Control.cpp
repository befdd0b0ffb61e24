/*
 * Keeps the state that controls and forms have in common and links them into a parent tree that is
 * separate from ownership. Setters store a value and report it through Changed, which asks up the
 * parent chain whether the form is shown before it reaches the presenter. A presenter can read
 * values back through TextProperty, IntProperty and Child. Loading a layout takes another path:
 * ApplyLayoutProperty writes the fields directly and reports nothing, so a presenter meets those
 * values when the form is shown as a whole.
 */
#include "Control.h"

#include <algorithm>

#include "Application.h"

namespace vcl {

TControl::TControl(TComponent* owner, TControl* parent) : TComponent(owner), parent_(parent)
{
    if (parent_ != nullptr) parent_->controls_.push_back(this);
}

TControl::~TControl()
{
    DestroyComponents();
    // Children left here are only placed on this control, not owned by it, so they are detached
    // instead of deleted. Without this, their own destructors would later edit the controls_ list
    // of a dead parent.
    for (TControl* child : controls_) child->parent_ = nullptr;
    if (parent_ != nullptr) {
        auto& siblings = parent_->controls_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
}

TForm* TControl::ParentForm() { return parent_ != nullptr ? parent_->ParentForm() : nullptr; }

bool TControl::FormShown() const { return parent_ != nullptr && parent_->FormShown(); }

void TControl::Changed(Property property)
{
    if (!FormShown()) return;
    if (Presenter* presenter = Application->GetPresenter()) presenter->PropertyChanged(*this, property);
}

void TControl::SetBounds(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height)
{
    // All four fields are stored before the first report, so a presenter that reads the bounds
    // back sees the final rectangle. Moving from (0, 0, 100, 20) to (0, 10, 100, 20) reports Top
    // alone.
    const std::int32_t before[] = {left_, top_, width_, height_};
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    const Property which[] = {Property::Left, Property::Top, Property::Width, Property::Height};
    const std::int32_t after[] = {left_, top_, width_, height_};
    for (int i = 0; i < 4; ++i)
        if (before[i] != after[i]) Changed(which[i]);
}

void TControl::SetVisible(bool visible) { Assign(visible_, visible, Property::Visible); }

void TControl::SetEnabled(bool enabled) { Assign(enabled_, enabled, Property::Enabled); }

void TControl::SetTabStop(bool tabStop) { Assign(tabStop_, tabStop, Property::TabStop); }

void TControl::SetTabOrder(std::int32_t tabOrder) { Assign(tabOrder_, tabOrder, Property::TabOrder); }

void TControl::SetColor(TColor color) { Assign(color_, color, Property::Color); }

// Climbs until it meets a control with its own font or the top of the tree, so a change to an
// ancestor's font shows through without touching this control's font_.
TFont TControl::Font() const
{
    if (parentFont_ && parent_ != nullptr) return parent_->Font();
    return font_;
}

// Ends inheritance from the parent. There is no comparison with the old font: the call is reported
// even when nothing differs, and as FontName whichever part changed.
void TControl::SetFont(const TFont& font)
{
    font_ = font;
    parentFont_ = false;
    Changed(Property::FontName);
}

void TControl::SetCaption(const std::string& caption) { Assign(caption_, caption, CaptionProperty()); }

const char* TControl::TextProperty(Property property) const
{
    switch (property) {
    case Property::Name:
        return Name().c_str();
    case Property::Caption:
    case Property::Text:
        // Both names share caption_, and only the one this control uses gives the text: an edit
        // holding "abc" returns "abc" for Text and an empty string for Caption.
        return property == CaptionProperty() ? caption_.c_str() : "";
    case Property::FontName:
        // Font() returns a temporary, so its name is kept in a member to outlive the call. The
        // pointer holds until the next FontName query on this control.
        textScratch_ = Font().name;
        return textScratch_.c_str();
    default:
        return "";
    }
}

std::int32_t TControl::IntProperty(Property property) const
{
    switch (property) {
    case Property::Left:
        return left_;
    case Property::Top:
        return top_;
    case Property::Width:
        return width_;
    case Property::Height:
        return height_;
    case Property::Visible:
        return visible_;
    case Property::Enabled:
        return enabled_;
    case Property::TabStop:
        return tabStop_;
    case Property::TabOrder:
        return tabOrder_;
    case Property::Color:
        return color_;
    case Property::FontHeight:
        return Font().height;
    case Property::FontBold:
        return Font().bold;
    default:
        return 0;
    }
}

std::int32_t TControl::ChildCount() const { return static_cast<std::int32_t>(controls_.size()); }

ControlView* TControl::Child(std::int32_t index)
{
    if (index < 0 || index >= ChildCount()) return nullptr;
    return controls_[static_cast<std::size_t>(index)];
}

ControlView* TControl::ParentView() { return parent_; }

PresenterStatus TControl::Click() { return PresenterStatus::Unsupported; }

PresenterStatus TControl::KeyPress(char&) { return PresenterStatus::Unsupported; }

PresenterStatus TControl::UserTextChanged(const char*) { return PresenterStatus::Unsupported; }

// Up the parent chain to the form, which answers with its help keyword.
PresenterStatus TControl::HelpRequest()
{
    return parent_ != nullptr ? parent_->HelpRequest() : PresenterStatus::Unsupported;
}

// `out` is written only on success, so a rejected value leaves the field as it was. The comma
// expressions assign first and then return true, which lets False count as a successful read.
// Matching is exact: "true" is refused.
bool LayoutBool(const LayoutProperty& property, bool& out, std::string& error)
{
    if (property.value.type == LayoutValue::Type::Identifier) {
        if (property.value.text == "True") return out = true, true;
        if (property.value.text == "False") return out = false, true;
    }
    error = "'" + property.name + "' takes True or False";
    return false;
}

bool LayoutInt(const LayoutProperty& property, std::int32_t& out, std::string& error)
{
    if (property.value.type != LayoutValue::Type::Integer) {
        error = "'" + property.name + "' takes an integer";
        return false;
    }
    out = property.value.integer;
    return true;
}

bool LayoutString(const LayoutProperty& property, std::string& out, std::string& error)
{
    if (property.value.type != LayoutValue::Type::String) {
        error = "'" + property.name + "' takes a string";
        return false;
    }
    out = property.value.text;
    return true;
}

bool LayoutIdentifier(const LayoutProperty& property, std::string& out, std::string& error)
{
    if (property.value.type != LayoutValue::Type::Identifier) {
        error = "'" + property.name + "' takes a name";
        return false;
    }
    out = property.value.text;
    return true;
}

namespace {

bool LayoutColor(const LayoutProperty& property, TColor& out, std::string& error)
{
    if (property.value.type == LayoutValue::Type::Integer) return out = property.value.integer, true;
    static const struct {
        const char* name;
        TColor color;
    } colors[] = {{"clBtnFace", clBtnFace},
                  {"clWindow", clWindow},
                  {"clWindowText", clWindowText},
                  {"clBlack", clBlack},
                  {"clWhite", clWhite}};
    if (property.value.type == LayoutValue::Type::Identifier)
        for (const auto& c : colors)
            if (property.value.text == c.name) return out = c.color, true;
    error = "'" + property.name + "' takes a colour";
    return false;
}

}  // namespace

bool TControl::ApplyLayoutProperty(const LayoutProperty& property, std::string& error)
{
    const std::string& name = property.name;
    std::int32_t number = 0;
    bool flag = false;
    if (name == "Left" || name == "Top" || name == "Width" || name == "Height") {
        if (!LayoutInt(property, number, error)) return false;
        if (name == "Left") left_ = number;
        if (name == "Top") top_ = number;
        if (name == "Width") width_ = number;
        if (name == "Height") height_ = number;
        return true;
    }
    if (name == "Visible") return LayoutBool(property, visible_, error);
    if (name == "Enabled") return LayoutBool(property, enabled_, error);
    if (name == "TabStop") return LayoutBool(property, tabStop_, error);
    if (name == "TabOrder") return LayoutInt(property, tabOrder_, error);
    if (name == "Color") return LayoutColor(property, color_, error);
    if (name == "ParentFont") {
        if (!LayoutBool(property, flag, error)) return false;
        // Giving up inheritance copies the parent's font first, so switching ParentFont off alone
        // does not change the font in effect.
        if (!flag && parentFont_ && parent_ != nullptr) font_ = parent_->Font();
        parentFont_ = flag;
        return true;
    }
    if (name == "Font.Name" || name == "Font.Height" || name == "Font.Style") {
        // The first Font property seeds font_ from the parent so that parts the layout leaves out
        // keep their inherited values: under a bold parent of height 12, a Font.Height of 20 alone
        // gives a bold font of height 20. Later Font properties find parentFont_ false and skip
        // the copy, which would otherwise undo the first one.
        if (parentFont_ && parent_ != nullptr) font_ = parent_->Font();
        parentFont_ = false;
        if (name == "Font.Name") return LayoutString(property, font_.name, error);
        if (name == "Font.Height") return LayoutInt(property, font_.height, error);
        if (property.value.type != LayoutValue::Type::Set) {
            error = "'Font.Style' takes a set";
            return false;
        }
        // A set replaces the style outright, so an empty one removes boldness copied from the
        // parent.
        font_.bold = false;
        for (const std::string& item : property.value.items) {
            if (item == "fsBold") {
                font_.bold = true;
            } else {
                error = "unknown font style '" + item + "'";
                return false;
            }
        }
        return true;
    }
    // The virtual CaptionProperty decides which of the two names this control accepts; the other
    // falls through to the unknown-property error.
    if (name == "Caption" && CaptionProperty() == Property::Caption)
        return LayoutString(property, caption_, error);
    if (name == "Text" && CaptionProperty() == Property::Text) return LayoutString(property, caption_, error);
    error = "unknown property '" + name + "'";
    return false;
}

}  // namespace vcl
