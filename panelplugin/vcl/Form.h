#pragma once
// A top-level window built from its stored layout.
//
// A derived form registers its event handlers by name before it loads its
// layout; the layout's OnClick/OnKeyPress values bind to them, and controls are
// created for its nested objects (TGroupBox, TLabel, TEdit, TButton). A form is
// destroyed through its owner or by deleting it; the presenter is told first.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "Control.h"
#include "FormLayout.h"

namespace vcl {

class TForm : public TControl {
public:
    explicit TForm(TComponent* owner);
    ~TForm() override;

    // Builds the form from a layout whose top object's class is `className`.
    // On failure every control created so far is destroyed and `error` says why.
    bool LoadFromLayout(std::string_view layout, std::string_view className, LayoutError& error);

    void RegisterHandler(const std::string& name, TNotifyEvent handler);
    void RegisterHandler(const std::string& name, TKeyPressEvent handler);
    const TNotifyEvent* FindNotifyHandler(const std::string& name) const;
    const TKeyPressEvent* FindKeyPressHandler(const std::string& name) const;
    // Binds `event` to the key-press handler a layout's OnKeyPress value names
    // on `form` (null for a control outside any form); false with `error` when
    // there is none of that name.
    static bool BindKeyPress(const TForm* form, const LayoutProperty& property, TKeyPressEvent& event,
                             std::string& error);

    // The component of that name that this form owns; null when none.
    TComponent* FindComponent(std::string_view name) const;
    template <typename T>
    T* FindControl(std::string_view name) const
    {
        return dynamic_cast<T*>(FindComponent(name));
    }

    FormStyle Style() const { return formStyle_; }
    void SetFormStyle(FormStyle style);
    vcl::WindowState State() const { return windowState_; }
    void SetWindowState(vcl::WindowState state);
    vcl::BorderStyle Border() const { return borderStyle_; }
    void SetBorderStyle(vcl::BorderStyle style);
    std::int32_t BorderIcons() const { return borderIcons_; }
    void SetBorderIcons(std::int32_t icons);
    const std::string& HelpKeyword() const { return helpKeyword_; }
    void SetHelpKeyword(const std::string& keyword);
    bool KeyPreview() const { return keyPreview_; }
    void SetKeyPreview(bool preview);
    std::int32_t ScrollWidth() const { return scrollWidth_; }
    std::int32_t ScrollHeight() const { return scrollHeight_; }
    void SetScrollRange(std::int32_t width, std::int32_t height);
    TKeyPressEvent OnKeyPress;

    // Makes the form visible (again, or to the front) through the presenter.
    void Show();
    // Asks the form to close: it is hidden and stays alive until destroyed.
    void Close();
    bool Shown() const { return shown_; }

    // Runs the form's key handler on a key for `target` when KeyPreview holds.
    void PreviewKey(TControl& target, char& key);

    ControlKind Kind() const override { return ControlKind::Form; }
    TForm* ParentForm() override { return this; }
    const char* TextProperty(Property property) const override;
    std::int32_t IntProperty(Property property) const override;
    PresenterStatus KeyPress(char& key) override;
    PresenterStatus HelpRequest() override;
    bool ApplyLayoutProperty(const LayoutProperty& property, std::string& error) override;

protected:
    bool FormShown() const override { return shown_; }
    // Tells the presenter that the form goes and destroys its controls: the first
    // thing the destructor of every form class does, so that both happen while
    // the form is still all it was made as. A second call does nothing.
    void DestroyForm();

private:
    bool Apply(TControl& control, const LayoutObject& object, LayoutError& error);
    bool Build(TControl& parent, const LayoutObject& object, LayoutError& error);

    std::map<std::string, TNotifyEvent> notifyHandlers_;
    std::map<std::string, TKeyPressEvent> keyHandlers_;
    FormStyle formStyle_ = FormStyle::Normal;
    vcl::WindowState windowState_ = vcl::WindowState::Normal;
    vcl::BorderStyle borderStyle_ = vcl::BorderStyle::Sizeable;
    std::int32_t borderIcons_ = BorderIconSystemMenu | BorderIconMinimize | BorderIconMaximize;
    std::string helpKeyword_;
    bool keyPreview_ = false;
    std::int32_t scrollWidth_ = 0, scrollHeight_ = 0;
    bool shown_ = false;  // the presenter knows the form
    bool showOnLoad_ = false;
};

}  // namespace vcl
