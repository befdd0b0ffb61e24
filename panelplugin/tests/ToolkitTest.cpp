/*
 * Checks the small toolkit under the panel: number and path helpers, ownership among components,
 * and the way from the application to message boxes and help. Helpers are checked with tables of
 * cases, ownership with components that leave a trace when they are destroyed. The last test
 * replaces the global Application pointer, which the other tests also use, and has to put it back.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include <functional>
#include <memory>
#include <typeinfo>

#include "AdcForm.h"
#include "Application.h"
#include "Button.h"
#include "Component.h"
#include "Dialogs.h"
#include "Edit.h"
#include "Form.h"
#include "GroupBox.h"
#include "Label.h"
#include "PlatformForTest.h"
#include "RecordingPresenter.h"
#include "SysUtils.h"

namespace adcpaneltest {
namespace {

TEST(StrToIntDef, ReadsSigned32BitDecimalsOrGivesTheDefault)
{
    // The whole text must be one number within 32 bits. A blank at either end, a letter behind the
    // digits or a value one past the limit, such as 2147483648, gives the default.
    struct Case {
        const char* text;
        std::int32_t value;
    } cases[] = {
        {"40000", 40000},
        {"0", 0},
        {"-5", -5},
        {"+7", 7},
        {"007", 7},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"", -1},
        {"abc", -1},
        {"12a", -1},
        {" 12", -1},
        {"12 ", -1},
        {"+", -1},
        {"-", -1},
        {"+-3", -1},
        {"2147483648", -1},
        {"-2147483649", -1},
        {"0x10", -1},
        {"1.5", -1},
        {"Invalid input", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(vcl::StrToIntDef(c.text, -1), c.value);
    }
    // A second default shows that -1 is not built in.
    EXPECT_EQ(vcl::StrToIntDef("x", 99), 99);
}

TEST(IntToStr, DecimalWithSignAndNoLeadingZeros)
{
    EXPECT_EQ(vcl::IntToStr(0), "0");
    EXPECT_EQ(vcl::IntToStr(-2500), "-2500");
    // The smallest value has no positive counterpart in 32 bits, so a conversion that simply
    // negates it first would overflow.
    EXPECT_EQ(vcl::IntToStr(INT32_MIN), "-2147483648");
}

TEST(FileNameParts, SplitAtTheLastSeparatorOfEitherKind)
{
    // The separator stays with the directory, so directory and name joined give the path again. A
    // path ending in a separator has an empty name.
    struct Case {
        const char* path;
        const char* name;
        const char* dir;
    } cases[] = {
        {"/opt/host/ADC.so", "ADC.so", "/opt/host/"},
        {"C:\\Host\\ADC.dll", "ADC.dll", "C:\\Host\\"},
        {"ADC.so", "ADC.so", ""},
        {"/opt/host/", "", "/opt/host/"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(vcl::ExtractFileName(c.path), c.name);
        EXPECT_EQ(vcl::ExtractFilePath(c.path), c.dir);
    }
}

TEST(SysErrorMessage, GivesTheSystemTextOrAGenericOne)
{
    EXPECT_EQ(vcl::SysErrorMessage(FileNotFoundError()), FileNotFoundText());
    EXPECT_FALSE(vcl::SysErrorMessage(123456).empty());
    SetLastSystemError(13);
    EXPECT_EQ(vcl::GetLastSystemError(), 13);
}

// Logs its name as it is destroyed, so the log shows the order of destruction. It holds the log by
// reference, which is why tests declare the log before the owner.
class Probe : public vcl::TComponent {
public:
    Probe(vcl::TComponent* owner, std::vector<std::string>& log, std::string name)
        : TComponent(owner), log_(log)
    {
        SetName(std::move(name));
    }
    ~Probe() override { log_.push_back(Name()); }

private:
    std::vector<std::string>& log_;
};

TEST(Component, OwnerDestroysWhatItOwnsNewestFirst)
{
    std::vector<std::string> log;
    {
        vcl::TComponent owner(nullptr);
        // Nothing here deletes the probes; the owner does so at the end of the inner scope, before
        // the log is read.
        auto* a = new Probe(&owner, log, "a");
        new Probe(a, log, "a1");
        new Probe(&owner, log, "b");
        EXPECT_EQ(owner.ComponentCount(), 2);
        EXPECT_EQ(owner.Component(0), a);
        EXPECT_EQ(owner.Component(2), nullptr);
        EXPECT_EQ(owner.Component(-1), nullptr);
    }
    // The newest, b, goes first. Then a logs its name in its own destructor body, before its base
    // class destroys a1.
    EXPECT_EQ(log, (std::vector<std::string>{"b", "a", "a1"}));
}

TEST(Component, DestroyedComponentLeavesItsOwner)
{
    std::vector<std::string> log;
    vcl::TComponent owner(nullptr);
    auto* a = new Probe(&owner, log, "a");
    new Probe(&owner, log, "b");
    // Deleting by hand must also take the component off its owner's list, or the owner would
    // delete it a second time. After that b moves up to index 0.
    delete a;
    ASSERT_EQ(owner.ComponentCount(), 1);
    EXPECT_EQ(owner.Component(0)->Name(), "b");
}

// Notes, when destroyed, whether its owner is still of the kind it was when the
// witness was made: an owned component may call its owner's virtual functions
// while it goes (a form asks its application for the presenter).
class OwnerWitness : public vcl::TComponent {
public:
    OwnerWitness(vcl::TComponent* owner, bool& ownerWhole)
        : TComponent(owner), ownerType_(typeid(*owner)), ownerWhole_(ownerWhole)
    {
    }
    // typeid gives the type the owner has at this moment. If its components were freed only in the
    // TComponent destructor, the derived part would be gone already and the types would differ.
    ~OwnerWitness() override { ownerWhole_ = typeid(*Owner()) == ownerType_; }

private:
    const std::type_info& ownerType_;
    bool& ownerWhole_;
};

TEST(Component, EveryKindOfOwnerIsStillItselfWhileWhatItOwnsIsDestroyed)
{
    // Holds functions rather than objects, so each owner is made inside the loop and destroyed
    // there.
    struct Case {
        const char* kind;
        std::function<vcl::TComponent*()> make;
    } cases[] = {
        {"component", [] { return new vcl::TComponent(nullptr); }},
        {"application", [] { return new vcl::TApplication("/opt/host/host"); }},
        {"form", [] { return new vcl::TForm(nullptr); }},
        {"panel", [] { return new TFADC(nullptr); }},
        {"edit", [] { return new vcl::TEdit(nullptr, nullptr); }},
        {"button", [] { return new vcl::TButton(nullptr, nullptr); }},
        {"label", [] { return new vcl::TLabel(nullptr, nullptr); }},
        {"group box", [] { return new vcl::TGroupBox(nullptr, nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        std::unique_ptr<vcl::TComponent> owner(c.make());
        // Stays false unless the witness sets it, so a witness that is never destroyed fails the
        // test too.
        bool ownerWhole = false;
        new OwnerWitness(owner.get(), ownerWhole);
        owner.reset();
        EXPECT_TRUE(ownerWhole);
    }
}

TEST(Application, KnowsItsExecutable)
{
    const std::string path = OwnExecutablePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(vcl::Application->ExeName(), path);
    vcl::TApplication other("/opt/host/host.exe");
    EXPECT_EQ(other.ExeName(), "/opt/host/host.exe");
}

// Linux has no system message box: without a presenter it goes nowhere. (On
// Windows the system's own box is shown instead.)
TEST(Application, LinuxOnlyMessageBoxWithoutPresenterIsLost)
{
    // A real box would hold up the test run until someone closed it.
    if (SystemHasMessageBox()) GTEST_SKIP() << "the system shows its own message box";
    EXPECT_EQ(vcl::MessageBox("lost", "", vcl::MbOk), vcl::MessageBoxResult::None);
}

TEST(Application, MessageBoxAndHelpReachThePresenterOfTheGlobalApplication)
{
    vcl::TApplication* own = vcl::Application;
    vcl::TApplication host("/opt/host/host");
    RecordingPresenter presenter;
    host.SetPresenter(&presenter);

    // The presenter belongs to host, which is not the global application yet, so the request finds
    // nobody to take it.
    EXPECT_FALSE(vcl::Application->HelpKeyword("k"));

    vcl::Application = &host;
    EXPECT_EQ(vcl::MessageBox("T\xE4xt", "Cap", vcl::MbIconError), vcl::MessageBoxResult::Ok);
    EXPECT_TRUE(vcl::Application->HelpKeyword("ADCHelp.chm::/x.html#y"));
    // Put back before the first ASSERT, which would leave the test at once and let the global
    // pointer outlive the local host.
    vcl::Application = own;

    ASSERT_EQ(presenter.messageBoxes.size(), 1u);
    EXPECT_EQ(presenter.messageBoxes[0].text, "T\xE4xt");
    EXPECT_EQ(presenter.messageBoxes[0].caption, "Cap");
    EXPECT_EQ(presenter.messageBoxes[0].style, vcl::MbIconError);
    EXPECT_EQ(presenter.helpKeywords, (std::vector<std::string>{"ADCHelp.chm::/x.html#y"}));
}

}  // namespace
}  // namespace adcpaneltest
