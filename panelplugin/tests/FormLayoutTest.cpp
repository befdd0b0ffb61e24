/*
 * Checks the layout language from its text up to a live form. ParseLayout turns text into a
 * LayoutObject tree or a LayoutError with a line; LoadFromLayout builds controls from such text
 * and ties event names to handlers the form registered beforehand. Once shown, a form reports to
 * the presenter and takes clicks, text and help requests back through ControlView. The form tests
 * share TestForm, and the presenter tests also swap the global vcl::Application and put it back.
 */
#include <gtest/gtest.h>

#include <string>

#include "Application.h"
#include "Button.h"
#include "Edit.h"
#include "Form.h"
#include "FormLayout.h"
#include "GroupBox.h"
#include "Label.h"
#include "RecordingPresenter.h"

namespace adcpaneltest {
namespace {

using vcl::LayoutValue;
using vcl::Property;

TEST(ParseLayout, ReadsObjectsPropertiesAndEveryKindOfValue)
{
    const char* text =
        "object F: TMyForm\n"
        "  Left = -12\n"
        "  Caption = 'it''s '#176'C'\n"
        "  Hint = 'one' +\n"
        "    ' two'#13#10\n"
        "  Font.Style = [fsBold, fsItalic]\n"
        "  BorderIcons = []\n"
        "  Visible = True\n"
        "  object Box: TGroupBox\n"
        "    object Inner: TLabel\n"
        "    end\n"
        "  end\n"
        "  Top = +5\n"
        "end\n";
    vcl::LayoutObject root;
    vcl::LayoutError error;
    ASSERT_TRUE(vcl::ParseLayout(text, root, error)) << error.Text();
    EXPECT_EQ(root.name, "F");
    EXPECT_EQ(root.className, "TMyForm");
    ASSERT_EQ(root.properties.size(), 7u);
    EXPECT_EQ(root.properties[0].value.integer, -12);
    // A doubled quote gives one quote and #176 the single byte 0xB0. The expected literal is split
    // because a C++ hex escape runs on through every hex digit, so \xB0C in one piece would
    // swallow the C.
    EXPECT_EQ(root.properties[1].value.text,
              "it's \xB0"
              "C");
    EXPECT_EQ(root.properties[2].value.text, "one two\r\n");
    EXPECT_EQ(root.properties[3].name, "Font.Style");
    EXPECT_EQ(root.properties[3].value.items, (std::vector<std::string>{"fsBold", "fsItalic"}));
    EXPECT_EQ(root.properties[4].value.type, LayoutValue::Type::Set);
    EXPECT_TRUE(root.properties[4].value.items.empty());
    // The parser keeps True as a bare identifier; whether it is a boolean is judged later, in
    // LoadFromLayout, which refuses Yes.
    EXPECT_EQ(root.properties[5].value.type, LayoutValue::Type::Identifier);
    EXPECT_EQ(root.properties[6].value.integer, 5);
    EXPECT_EQ(root.properties[6].line, 13);
    ASSERT_EQ(root.children.size(), 1u);
    ASSERT_EQ(root.children[0].children.size(), 1u);
    EXPECT_EQ(root.children[0].children[0].className, "TLabel");
}

TEST(ParseLayout, MalformedLayoutsGiveALineAndAReason)
{
    std::string deep;
    for (int i = 0; i < 40; ++i) deep += "object A: TGroupBox\n";
    struct Case {
        std::string text;
        int line;
        const char* reason;
    } cases[] = {
        {"", 1, "'object' expected"},
        {"object F: TF\n", 2, "'end' missing"},
        {"object F: TF\n  Caption = 'open\nend\n", 2, "unterminated string"},
        {"object F: TF\n  Left = 99999999999\nend\n", 2, "out of range"},
        {"object F: TF\n  Left = 2147483648\nend\n", 2, "out of range"},
        {"object F: TF\n  Left = 12abc\nend\n", 2, "malformed integer"},
        {"object F: TF\n  Caption = #300\nend\n", 2, "above 255"},
        {"object F: TF\n  Caption = #\nend\n", 2, "character code expected"},
        {"object F: TF\n  Left 5\nend\n", 2, "'=' expected"},
        {"object F: TF\n  Left =\nend\n", 2, "value expected"},
        {"object F: TF\n  S = [a b]\nend\n", 2, "',' or ']'"},
        {"object F: TF\n  S = [a,\n", 3, "set element expected"},
        {"object F: TF\n  Caption = 'a' +\nend\n", 3, "string expected after '+'"},
        {"object F: TF\nend\nend\n", 3, "text after"},
        {"object : TF\nend\n", 1, "object name expected"},
        {"object F: 5\nend\n", 1, "class name expected"},
        {"object F: TF\n  .X = 1\nend\n", 2, "property name expected"},
        {deep, 17, "nested too deeply"},
        {std::string("object F: TF\n  Left = \0\nend\n", 26), 2, "value expected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        vcl::LayoutObject root;
        vcl::LayoutError error;
        EXPECT_FALSE(vcl::ParseLayout(c.text, root, error));
        EXPECT_EQ(error.line, c.line);
        EXPECT_NE(error.message.find(c.reason), std::string::npos) << error.message;
        EXPECT_EQ(error.Text().rfind("line ", 0), 0u);
        EXPECT_TRUE(root.children.empty()) << "nothing half-parsed is kept";
    }
}

TEST(ParseLayout, RefusesOversizedLayouts)
{
    std::string huge = "object F: TF\n  Caption = '" + std::string(vcl::MaxLayoutBytes, 'x') + "'\nend\n";
    vcl::LayoutObject root;
    vcl::LayoutError error;
    EXPECT_FALSE(vcl::ParseLayout(huge, root, error));
    EXPECT_NE(error.message.find("larger than"), std::string::npos);
    std::string many = "object F: TF\n";
    // The <= writes MaxLayoutObjects + 1 labels, so the limit is passed whether or not the root
    // counts towards it.
    for (std::size_t i = 0; i <= vcl::MaxLayoutObjects; ++i) many += "object L: TLabel\nend\n";
    many += "end\n";
    EXPECT_FALSE(vcl::ParseLayout(many, root, error));
    EXPECT_NE(error.message.find("too many objects"), std::string::npos);
}

// A form with one handler of each kind, as a derived form registers them.
class TestForm : public vcl::TForm {
public:
    // Handlers are registered in the constructor because LoadFromLayout looks event names up, so
    // they must exist before that call. The event type is part of the lookup: Typed is a key
    // handler, and a layout that names it in OnClick is refused.
    explicit TestForm(vcl::TComponent* owner) : TForm(owner)
    {
        RegisterHandler("Clicked", vcl::TNotifyEvent([this](vcl::TObject* s) { clicks.push_back(s); }));
        // The key comes by reference, and writing '\0' to it marks it as consumed. Typed records a
        // key before it swallows Enter, so keys holds '\r' although the caller gets '\0' back.
        RegisterHandler("Typed", vcl::TKeyPressEvent([this](vcl::TObject*, char& k) {
                            keys += k;
                            if (k == '\r') k = '\0';
                        }));
        RegisterHandler("Previewed", vcl::TKeyPressEvent([this](vcl::TObject*, char& k) {
                            previewed += k;
                            if (k == 'x') k = '\0';
                        }));
    }
    std::vector<vcl::TObject*> clicks;
    std::string keys, previewed;
};

// Name sets no font and takes the form's, while Heading adds bold and turns ParentFont off. Box
// stands before Go and Name before Heading, which gives them the child indexes 0 and 1 that the
// presenter test uses.
const char* kGoodLayout =
    "object Main: TTestForm\n"
    "  Caption = 'Main'\n"
    "  Font.Name = 'Tahoma'\n"
    "  Font.Height = -11\n"
    "  OnKeyPress = Previewed\n"
    "  object Box: TGroupBox\n"
    "    Caption = 'Box'\n"
    "    object Name: TEdit\n"
    "      Text = 'abc'\n"
    "      OnKeyPress = Typed\n"
    "    end\n"
    "    object Heading: TLabel\n"
    "      Font.Style = [fsBold]\n"
    "      ParentFont = False\n"
    "    end\n"
    "  end\n"
    "  object Go: TButton\n"
    "    OnClick = Clicked\n"
    "  end\n"
    "end\n";

TEST(FormLayout, BuildsControlsAndBindsHandlersByName)
{
    TestForm form(nullptr);
    vcl::LayoutError error;
    ASSERT_TRUE(form.LoadFromLayout(kGoodLayout, "TTestForm", error)) << error.Text();
    EXPECT_EQ(form.Name(), "Main");
    auto* box = form.FindControl<vcl::TGroupBox>("Box");
    auto* edit = form.FindControl<vcl::TEdit>("Name");
    auto* heading = form.FindControl<vcl::TLabel>("Heading");
    auto* go = form.FindControl<vcl::TButton>("Go");
    ASSERT_TRUE(box && edit && heading && go);
    // Nesting and ownership are separate: the group box is the edit's parent, but the form is its
    // owner.
    EXPECT_EQ(edit->Parent(), box);
    EXPECT_EQ(edit->Owner(), &form);
    EXPECT_EQ(edit->Text(), "abc");
    EXPECT_EQ(edit->Font(), (vcl::TFont{"Tahoma", -11, false})) << "inherited from the form";
    EXPECT_EQ(heading->Font(), (vcl::TFont{"Tahoma", -11, true}));

    EXPECT_EQ(go->Click(), vcl::PresenterStatus::Ok);
    EXPECT_EQ(form.clicks, (std::vector<vcl::TObject*>{go}));
    char key = '\r';
    edit->KeyPress(key);
    EXPECT_EQ(key, '\0');
    EXPECT_EQ(form.keys, "\r");
    EXPECT_EQ(form.previewed, "") << "without key preview the form sees no control's keys";
    key = 'q';
    form.KeyPress(key);
    EXPECT_EQ(form.previewed, "q");
}

TEST(FormLayout, KeyPreviewRunsTheFormsHandlerFirst)
{
    TestForm form(nullptr);
    vcl::LayoutError error;
    ASSERT_TRUE(form.LoadFromLayout(kGoodLayout, "TTestForm", error));
    form.SetKeyPreview(true);
    auto* edit = form.FindControl<vcl::TEdit>("Name");
    // With preview on, 'x' meets Previewed first and becomes '\0', so Typed does not run. The 'y'
    // sent next passes Previewed unchanged and arrives in keys.
    char key = 'x';
    edit->KeyPress(key);
    EXPECT_EQ(key, '\0');
    EXPECT_EQ(form.previewed, "x");
    EXPECT_EQ(form.keys, "") << "a key the preview consumed goes no further";
    key = 'y';
    edit->KeyPress(key);
    EXPECT_EQ(form.keys, "y");
}

TEST(FormLayout, BadLayoutsFailCleanlyWithoutControls)
{
    // The last case fails with the reason ParseLayout gives, so parser errors pass through
    // LoadFromLayout. Typed in OnClick names a handler that exists but has the wrong event type.
    struct Case {
        const char* name;
        std::string layout;
        const char* reason;
    } cases[] = {
        {"other class", "object X: TOther\nend\n", "not of 'TTestForm'"},
        {"unknown control", "object X: TTestForm\n  object A: TMemo\n  end\nend\n", "unknown control class"},
        {"unknown property", "object X: TTestForm\n  Colour = 5\nend\n", "unknown property 'Colour'"},
        {"edit property on a label",
         "object X: TTestForm\n  object A: TLabel\n    ReadOnly = True\n  end\nend\n", "unknown property"},
        {"unknown handler", "object X: TTestForm\n  object B: TButton\n    OnClick = Missing\n  end\nend\n",
         "no click handler 'Missing'"},
        {"key handler as click",
         "object X: TTestForm\n  object B: TButton\n    OnClick = Typed\n  end\nend\n", "no click handler"},
        {"duplicate name", "object X: TTestForm\n  object A: TLabel\n  end\n  object A: TEdit\n  end\nend\n",
         "duplicate name"},
        {"anonymous control", "object X: TTestForm\n  object TLabel\n  end\nend\n", "without a name"},
        {"label holding a control",
         "object X: TTestForm\n  object A: TLabel\n    object B: TEdit\n    end\n  end\nend\n",
         "cannot hold"},
        {"wrong value type", "object X: TTestForm\n  Caption = 5\nend\n", "takes a string"},
        {"bad boolean", "object X: TTestForm\n  Visible = Yes\nend\n", "True or False"},
        {"bad enum", "object X: TTestForm\n  FormStyle = fsFloating\nend\n", "unknown value"},
        {"bad set member", "object X: TTestForm\n  BorderIcons = [biClose]\nend\n", "unknown value"},
        {"bad colour", "object X: TTestForm\n  Color = clPurpleHaze\nend\n", "colour"},
        {"parse error", "object X: TTestForm\n  Left = \n", "value expected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestForm form(nullptr);
        vcl::LayoutError error;
        EXPECT_FALSE(form.LoadFromLayout(c.layout, "TTestForm", error));
        EXPECT_NE(error.Text().find(c.reason), std::string::npos) << error.Text();
        EXPECT_GT(error.line, 0);
        // Holds even where a valid control precedes the fault, as the TLabel does in the duplicate
        // name case.
        EXPECT_EQ(form.ComponentCount(), 0);
        EXPECT_EQ(form.ChildCount(), 0);
    }
}

// Makes an application with a recording presenter the global one, which is where forms look for
// their presenter. TearDown has to put the old pointer back, since app dies with the fixture and
// the global would be left dangling.
class FormPresenterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        own_ = vcl::Application;
        app.SetPresenter(&presenter);
        vcl::Application = &app;
    }
    void TearDown() override { vcl::Application = own_; }
    vcl::TApplication app{"/opt/host/app"};
    RecordingPresenter presenter;

private:
    vcl::TApplication* own_ = nullptr;
};

TEST_F(FormPresenterTest, ShowChangeCloseAndDestroyReachThePresenter)
{
    auto* form = new TestForm(&app);
    vcl::LayoutError error;
    ASSERT_TRUE(form->LoadFromLayout(kGoodLayout, "TTestForm", error));
    auto* edit = form->FindControl<vcl::TEdit>("Name");
    edit->SetText("before show");
    EXPECT_TRUE(presenter.events.empty()) << "nothing is reported before the form is shown";
    form->Show();
    edit->SetText("after");
    edit->SetText("after");  // unchanged: no report
    form->SetCaption("New");
    form->Close();
    EXPECT_FALSE(form->Visible());
    delete form;
    // Of the two "changed Main" events the first is the caption and the second is Close hiding the
    // form. The later events carry the name Main although the caption is New by then.
    EXPECT_EQ(presenter.events, (std::vector<std::string>{"shown Main", "changed Name", "changed Main",
                                                          "changed Main", "closed Main", "destroyed Main"}));
    EXPECT_EQ(app.ComponentCount(), 0);
}

TEST_F(FormPresenterTest, AnOwnerDestroysItsShownForms)
{
    {
        // This owner is given no presenter, yet the events arrive, because the form uses the one
        // of vcl::Application. The inner scope ends the owner's life before the check; its
        // destructor deletes the form, so the test must not. No "closed" event appears, as
        // destruction does not go through Close.
        vcl::TApplication owner("/opt/host/owner");
        auto* form = new TestForm(&owner);
        vcl::LayoutError error;
        ASSERT_TRUE(form->LoadFromLayout(kGoodLayout, "TTestForm", error));
        form->Show();
        EXPECT_EQ(owner.ComponentCount(), 1);
    }
    EXPECT_EQ(presenter.events, (std::vector<std::string>{"shown Main", "destroyed Main"}));
}

TEST_F(FormPresenterTest, PresenterReadsTheTreeAndDeliversEvents)
{
    TestForm form(&app);
    vcl::LayoutError error;
    ASSERT_TRUE(form.LoadFromLayout(kGoodLayout, "TTestForm", error));
    // Set on the form only; the HelpRequest made on the edit at the end still finds this keyword.
    form.SetHelpKeyword("help.chm::/a.html#b");
    form.Show();
    vcl::ControlView& view = *presenter.lastShown;
    EXPECT_EQ(view.Kind(), vcl::ControlKind::Form);
    ASSERT_EQ(view.ChildCount(), 2);
    vcl::ControlView* box = view.Child(0);
    EXPECT_EQ(box->Kind(), vcl::ControlKind::GroupBox);
    EXPECT_STREQ(box->TextProperty(Property::Caption), "Box");
    EXPECT_EQ(box->ParentView(), &view);
    EXPECT_EQ(view.Child(2), nullptr);
    vcl::ControlView* edit = box->Child(0);
    EXPECT_STREQ(edit->TextProperty(Property::Text), "abc");
    EXPECT_STREQ(edit->TextProperty(Property::Caption), "");
    EXPECT_STREQ(edit->TextProperty(Property::FontName), "Tahoma");
    EXPECT_EQ(edit->IntProperty(Property::FontBold), 0);
    EXPECT_EQ(box->Child(1)->IntProperty(Property::FontBold), 1);
    EXPECT_EQ(edit->UserTextChanged("typed"), vcl::PresenterStatus::Ok);
    EXPECT_EQ(form.FindControl<vcl::TEdit>("Name")->Text(), "typed");
    EXPECT_EQ(view.Child(1)->Click(), vcl::PresenterStatus::Ok);
    EXPECT_EQ(form.clicks.size(), 1u);
    EXPECT_EQ(box->Click(), vcl::PresenterStatus::Unsupported);
    EXPECT_EQ(edit->HelpRequest(), vcl::PresenterStatus::Ok);
    EXPECT_EQ(presenter.helpKeywords, (std::vector<std::string>{"help.chm::/a.html#b"}));
}

TEST_F(FormPresenterTest, ReadOnlyAndDisabledControlsRefuseInput)
{
    TestForm form(&app);
    vcl::LayoutError error;
    ASSERT_TRUE(form.LoadFromLayout(kGoodLayout, "TTestForm", error));
    auto* edit = form.FindControl<vcl::TEdit>("Name");
    auto* go = form.FindControl<vcl::TButton>("Go");
    // Read-only refuses typed text and leaves the value as it was. Disabling refuses keys and
    // clicks before a handler runs.
    edit->SetReadOnly(true);
    EXPECT_EQ(edit->UserTextChanged("x"), vcl::PresenterStatus::Unsupported);
    EXPECT_EQ(edit->Text(), "abc");
    edit->SetEnabled(false);
    char key = '\r';
    EXPECT_EQ(edit->KeyPress(key), vcl::PresenterStatus::Unsupported);
    EXPECT_EQ(form.keys, "");
    go->SetEnabled(false);
    EXPECT_EQ(go->Click(), vcl::PresenterStatus::Unsupported);
    EXPECT_TRUE(form.clicks.empty());
}

TEST_F(FormPresenterTest, HeadlessFormsWorkWithoutAPresenter)
{
    app.SetPresenter(nullptr);
    TestForm form(&app);
    vcl::LayoutError error;
    ASSERT_TRUE(form.LoadFromLayout(kGoodLayout, "TTestForm", error));
    form.Show();
    form.SetCaption("x");
    // Two refusals differ: without a keyword the answer is Unsupported, and with one the absent
    // presenter turns it into Failed.
    EXPECT_EQ(form.HelpRequest(), vcl::PresenterStatus::Unsupported) << "no keyword";
    form.SetHelpKeyword("k");
    EXPECT_EQ(form.HelpRequest(), vcl::PresenterStatus::Failed) << "nobody to answer";
    form.Close();
}

}  // namespace
}  // namespace adcpaneltest
