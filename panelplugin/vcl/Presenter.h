#pragma once
// The contract between the toolkit and whatever shows its windows.
//
// A host that shows windows lends the toolkit one Presenter through its global
// application object (TApplication::SetPresenter); without one the toolkit is
// headless. The plug-in and the host each link their own copy of the toolkit, so
// everything that crosses between them is a plain virtual interface: no RTTI, no
// exceptions, no standard library types, texts as zero-terminated CP1252 strings
// valid only during the call. Results are status codes.
//
// All calls run on the GUI thread. The toolkit calls the presenter; the presenter
// calls back only through ControlView.
#include <cstdint>

namespace vcl {

enum class PresenterStatus : std::int32_t {
    Ok = 0,
    Failed = 1,       // the presenter tried and could not (e.g. no display)
    Unsupported = 2,  // the presenter does not handle this call
};

enum class ControlKind : std::int32_t { Form = 0, GroupBox = 1, Label = 2, Edit = 3, Button = 4 };

// Every property a presenter may read from a control. Text properties are read
// with ControlView::TextProperty, the others with ControlView::IntProperty.
enum class Property : std::int32_t {
    // text properties
    Name = 0,         // the control's component name
    Caption = 1,      // form, group box, label, button
    Text = 2,         // edit
    HelpKeyword = 3,  // form
    FontName = 4,
    // integer properties
    Left = 100,
    Top = 101,
    Width = 102,
    Height = 103,
    Visible = 104,             // 0 or 1
    Enabled = 105,             // 0 or 1
    ReadOnly = 106,            // edit: 0 or 1
    TabStop = 107,             // 0 or 1
    TabOrder = 108,            // position among the parent's focusable controls, -1 when none
    RightToLeftReading = 109,  // edit: 0 or 1; the text is shown right-aligned
    WordWrap = 110,            // label: 0 or 1
    Color = 111,               // TColor value (see Graphics.h)
    FontHeight = 112,          // negative: character height in pixels
    FontBold = 113,            // 0 or 1
    FormStyle = 114,           // form: FormStyle value
    WindowState = 115,         // form: WindowState value
    BorderStyle = 116,         // form: BorderStyle value
    BorderIcons = 117,         // form: bit set of BorderIcon values
    KeyPreview = 118,          // form: 0 or 1
    ScrollWidth = 119,         // form: width of the scrolled content area, 0 when none
    ScrollHeight = 120,        // form: height of the scrolled content area, 0 when none
    Alignment = 121,           // label: 0 left, 1 right, 2 centred within its bounds
};

enum class FormStyle : std::int32_t { Normal = 0, MDIChild = 1, MDIForm = 2 };
enum class WindowState : std::int32_t { Normal = 0, Minimized = 1, Maximized = 2 };
enum class BorderStyle : std::int32_t { None = 0, Single = 1, Sizeable = 2, Dialog = 3 };
enum BorderIcon : std::int32_t {
    BorderIconSystemMenu = 1,
    BorderIconMinimize = 2,
    BorderIconMaximize = 4,
    BorderIconHelp = 8,
};

// Message box style bits and answers, with the values of the original platform.
enum MessageBoxStyle : std::uint32_t {
    MbOk = 0x0000,
    MbOkCancel = 0x0001,
    MbYesNo = 0x0004,
    MbIconError = 0x0010,
    MbIconQuestion = 0x0020,
    MbIconWarning = 0x0030,
    MbIconInformation = 0x0040,
};
enum class MessageBoxResult : std::int32_t { None = 0, Ok = 1, Cancel = 2, Yes = 6, No = 7 };

// A control as a presenter sees it: its properties, its children, and the events
// the presenter delivers back. Implemented by the toolkit for forms and controls.
class ControlView {
public:
    virtual ControlKind Kind() const = 0;
    // Text of a text property; never null ("" when the property does not apply).
    virtual const char* TextProperty(Property property) const = 0;
    // Value of an integer property; 0 when it does not apply.
    virtual std::int32_t IntProperty(Property property) const = 0;
    virtual std::int32_t ChildCount() const = 0;
    // Child in creation order; null for an index out of range.
    virtual ControlView* Child(std::int32_t index) = 0;
    // Null for a form.
    virtual ControlView* ParentView() = 0;

    // Events. The presenter calls these on the GUI thread in answer to the user;
    // each runs the control's handler, if any. Ok when delivered, Unsupported when
    // the control has no such event.
    virtual PresenterStatus Click() = 0;
    // A character typed into the control (a form receives it when no control has
    // the focus). The handler may change `key`; the null character means it was
    // consumed and the presenter must not insert it.
    virtual PresenterStatus KeyPress(char& key) = 0;
    // The user changed an edit's text; the toolkit stores it without notifying back.
    virtual PresenterStatus UserTextChanged(const char* text) = 0;
    // F1 on the control: the form's help keyword goes to the global application.
    virtual PresenterStatus HelpRequest() = 0;

protected:
    ~ControlView() = default;
};

class Presenter {
public:
    // A form became visible, or was shown again while visible (bring it to the
    // front). Its controls may be read through `form`.
    virtual PresenterStatus FormShown(ControlView& form) = 0;
    // A form was asked to close and is hidden; it stays alive until FormDestroyed.
    virtual PresenterStatus FormClosed(ControlView& form) = 0;
    // The form and all its controls are being destroyed; `form` must not be used
    // after this call returns.
    virtual PresenterStatus FormDestroyed(ControlView& form) = 0;
    // A property of a control changed after its form was created.
    virtual PresenterStatus PropertyChanged(ControlView& control, Property property) = 0;
    // A modal message box with no owner window; `result` receives the button pressed.
    virtual PresenterStatus MessageBox(const char* text, const char* caption, std::uint32_t style,
                                       MessageBoxResult* result) = 0;
    // A help request with a form's help keyword (e.g. "file.chm::/topic.html#anchor").
    virtual PresenterStatus Help(const char* keyword) = 0;

protected:
    ~Presenter() = default;
};

}  // namespace vcl
