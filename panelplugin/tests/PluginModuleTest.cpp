// Drives the real shared library through the dynamic loader, as a host does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Application.h"
#include "FakeHost.h"
#include "Phone.h"
#include "PlatformForTest.h"
#include "RecordingPresenter.h"

namespace adcpaneltest {
namespace {

// Compared for equality, so a new, missing or renamed export fails the first test. The names are
// written exactly as the module exports them, leading underscore included.
const std::set<std::string> kExports = {
    "_SetGetInterface",
    "_SetShowLineFunc",
    "_SetFuncInterface",
    "_SetComHandle",
    "_SetBasebandType",
    "_CanRun",
    "_FADC",
    "_ShowMDIChildForm",
    "_CloseMDIChildForm",
};

TEST(PluginModule, ExportsExactlyTheNineEntryPoints) { EXPECT_EQ(ExportedNames(ADC_MODULE_PATH), kExports); }

TEST(PluginModule, ThePanelPointerIsTheOnlyExportedVariable)
{
    // Since _FADC is a variable, looking it up gives the address of the pointer, and a host must
    // read through that address to get the panel.
    EXPECT_EQ(ExportedDataNames(ADC_MODULE_PATH), std::set<std::string>{"_FADC"});
}

// Loads the module anew for each test; the destructor of `module_` unloads it again, so no bound
// table leaks from one test into the next.
class LoadedPlugin : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so the bodies can rely on a loaded
    // module.
    void SetUp() override { ASSERT_TRUE(module_.Open(ADC_MODULE_PATH)) << module_.Error(); }
    // F must be the real signature of the export, as nothing checks the cast. A missing name is
    // recorded as a failure, but null is still returned.
    template <typename F>
    F Entry(const char* name)
    {
        void* symbol = module_.Symbol(name);
        EXPECT_NE(symbol, nullptr) << name;
        return reinterpret_cast<F>(symbol);
    }
    LoadedModule module_;
};

TEST_F(LoadedPlugin, EveryEntryPointIsFoundByItsName)
{
    for (const std::string& name : kExports) EXPECT_NE(module_.Symbol(name.c_str()), nullptr) << name;
    auto* panel = static_cast<void**>(module_.Symbol("_FADC"));
    ASSERT_NE(panel, nullptr);
    // The variable exists from the moment of loading, but it holds null until a panel is shown.
    EXPECT_EQ(*panel, nullptr);
}

TEST_F(LoadedPlugin, CanRunFollowsTheCopyRule)
{
    using SetFuncInterface = void (*)(const void*, std::int32_t);
    using CanRun = std::int32_t (*)();
    auto setTable = Entry<SetFuncInterface>("_SetFuncInterface");
    auto canRun = Entry<CanRun>("_CanRun");
    FakeHost host;
    auto table = host.Table();
    // Lengths are given in bytes. Entry 54 decides the result of _CanRun, so 55 entries are the
    // least that suffice: with 4-byte entries, 220 bytes pass and 219 do not.
    const auto entry = static_cast<std::int32_t>(sizeof(adcpanel::HostFunction));

    EXPECT_EQ(canRun(), 0) << "before any table";
    setTable(table.data(), 55 * entry - 1);
    EXPECT_EQ(canRun(), 0) << "a length ending inside entry 54";
    setTable(table.data(), 55 * entry);
    EXPECT_EQ(canRun(), 1);
    // A null table, a zero length and a negative length each leave the earlier table in place.
    // Taken as unsigned, -4 would become a huge copy.
    setTable(nullptr, 55 * entry);
    setTable(table.data(), 0);
    setTable(table.data(), -4);
    EXPECT_EQ(canRun(), 1) << "ignored calls keep the table";
    // 54 entries end with index 53. The entry behind them must become empty instead of keeping its
    // value from the previous call.
    setTable(table.data(), 54 * entry);
    EXPECT_EQ(canRun(), 0) << "a shorter table clears entry 54";
    // An oversized length must still bind the table, not be refused like a negative one.
    setTable(table.data(), 100000);
    EXPECT_EQ(canRun(), 1);
}

TEST_F(LoadedPlugin, ReloadingStartsUnbound)
{
    using SetFuncInterface = void (*)(const void*, std::int32_t);
    using CanRun = std::int32_t (*)();
    FakeHost host;
    auto table = host.Table();
    Entry<SetFuncInterface>("_SetFuncInterface")(table.data(),
                                                 static_cast<std::int32_t>(table.size() * sizeof table[0]));
    ASSERT_EQ(Entry<CanRun>("_CanRun")(), 1);
    // The table lives in the module's own memory, so this works only if Close drops the last
    // reference and the module really leaves the process.
    module_.Close();
    ASSERT_TRUE(module_.Open(ADC_MODULE_PATH)) << module_.Error();
    EXPECT_EQ(Entry<CanRun>("_CanRun")(), 0);
}

// ---- a host's whole session with the module ---------------------------------

class Module {
public:
    // A failed load is not reported here, so a test has to assert Loaded() before it calls
    // anything else.
    explicit Module(const std::string& path) { module_.Open(path); }
    bool Loaded() const { return module_.IsOpen(); }
    const std::string& Error() const { return module_.Error(); }
    void Unload() { module_.Close(); }
    // Unlike the fixture's Entry this one makes no check: an unknown name or an unloaded module
    // gives null.
    template <typename F>
    F Entry(const char* name) const
    {
        return reinterpret_cast<F>(module_.Symbol(name));
    }
    // Does what a host does between loading and showing. The local table may go out of scope
    // afterwards because the module copies it. Passing false for `withErrorText` leaves that
    // function out of the table.
    void Bind(FakeHost& host, bool withErrorText = true)
    {
        auto table = host.Table(withErrorText, true);
        Entry<void (*)(const void*, std::int32_t)>("_SetFuncInterface")(
            table.data(), static_cast<std::int32_t>(table.size() * sizeof table[0]));
        Entry<void (*)(adcpanel::ShowLineFunction)>("_SetShowLineFunc")(FakeHost::ShowLine());
        // The session test looks for this handle in the commands sent.
        Entry<void (*)(adcpanel::ComHandleType)>("_SetComHandle")(3);
    }
    void Show(vcl::TApplication* app) { Entry<void (*)(vcl::TApplication*)>("_ShowMDIChildForm")(app); }
    void Close(vcl::TApplication* app) { Entry<void (*)(vcl::TApplication*)>("_CloseMDIChildForm")(app); }
    // Reads the variable afresh on each call. The module must be loaded, or the lookup yields null
    // and is dereferenced.
    void* Panel() const { return *Entry<void**>("_FADC"); }

private:
    LoadedModule module_;
};

// Searches depth first, starting with the view itself, and returns the first match. A null view or
// an unknown name gives null.
vcl::ControlView* FindView(vcl::ControlView* view, const std::string& name)
{
    if (view == nullptr) return nullptr;
    if (name == view->TextProperty(vcl::Property::Name)) return view;
    for (std::int32_t i = 0; i < view->ChildCount(); ++i)
        if (vcl::ControlView* found = FindView(view->Child(i), name)) return found;
    return nullptr;
}

class HostSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        hostApp.SetPresenter(&presenter);
        ScriptWorkingPhone(host);
    }
    // Declared before `hostApp`, so it is destroyed after it and can still take the calls made
    // while the application goes down.
    RecordingPresenter presenter;
    // An application object separate from the test program's own, standing for the one a host
    // passes in.
    vcl::TApplication hostApp{vcl::Application->ExeName()};
    FakeHost host;
};

TEST_F(HostSession, ShowReadEnterCloseShowAgainAndUnload)
{
    Module module(ADC_MODULE_PATH);
    ASSERT_TRUE(module.Loaded()) << module.Error();
    module.Bind(host);

    module.Show(&hostApp);
    ASSERT_NE(module.Panel(), nullptr);
    EXPECT_EQ(hostApp.ComponentCount(), 1) << "the panel belongs to the host's application";
    // The later read-all takes 14 commands alone, which leaves 14 of the 28 for opening.
    EXPECT_EQ(host.sent.size(), 28u) << "open sequence and one read-all pass";
    EXPECT_EQ(host.sent[0].handle, 3);
    vcl::ControlView* form = presenter.lastShown;
    ASSERT_NE(form, nullptr);
    EXPECT_STREQ(form->TextProperty(vcl::Property::Caption), "Rar ODA - Version: 1.7.2.0");
    EXPECT_EQ(form->IntProperty(vcl::Property::FormStyle), static_cast<int>(vcl::FormStyle::MDIChild));
    // The scripted reply is 1234567 and the panel shows whole thousands: 1234, cut and not
    // rounded, as rounding would give 1235.
    EXPECT_STREQ(FindView(form, "ed_meas_tbat")->TextProperty(vcl::Property::Text), "1234");

    // The user types a pull-up current, confirms it and reads again.
    vcl::ControlView* pullup = FindView(form, "ed_TBATPullupCurrent");
    ASSERT_NE(pullup, nullptr);
    EXPECT_EQ(pullup->UserTextChanged("20000"), vcl::PresenterStatus::Ok);
    // The key is passed by reference; the panel sets it to null to show that it has used up the
    // Enter key.
    char key = '\r';
    EXPECT_EQ(pullup->KeyPress(key), vcl::PresenterStatus::Ok);
    EXPECT_EQ(key, '\0');
    host.sent.clear();
    // The confirmed current becomes part of the command text, 20000 in place of 40000, so this
    // command needs a reply of its own.
    host.Script("at@meas:get_adc_log_ch(TBAT, FALSE,20000)", {Answer("result:", "7654321")});
    EXPECT_EQ(FindView(form, "butReadAll")->Click(), vcl::PresenterStatus::Ok);
    // Only the reading is repeated; the sensors stay open from the first Show.
    EXPECT_EQ(host.sent.size(), 14u);
    EXPECT_STREQ(FindView(form, "ed_meas_tbat")->TextProperty(vcl::Property::Text), "7654");

    EXPECT_EQ(FindView(form, "ed_tbat")->HelpRequest(), vcl::PresenterStatus::Ok);
    EXPECT_EQ(presenter.helpKeywords,
              (std::vector<std::string>{"ADCHelp.chm::/ADCHelp/ADC.html#ADC_Control"}));

    host.sent.clear();
    // Closing has to shut the sensors, clear the exported pointer and take the panel out of the
    // application's components.
    module.Close(&hostApp);
    EXPECT_EQ(host.sent.size(), 14u) << "close sequence";
    EXPECT_EQ(module.Panel(), nullptr);
    EXPECT_EQ(hostApp.ComponentCount(), 0);
    EXPECT_EQ(presenter.events.back(), "destroyed FADC");

    module.Show(&hostApp);
    ASSERT_NE(module.Panel(), nullptr);
    EXPECT_EQ(hostApp.ComponentCount(), 1);
    // Cleared so that the checks below see only what unloading does: it destroys the open panel
    // but sends no close commands.
    presenter.events.clear();
    host.sent.clear();
    module.Unload();
    EXPECT_EQ(hostApp.ComponentCount(), 0) << "unloading takes its open panel with it";
    EXPECT_EQ(presenter.events, (std::vector<std::string>{"destroyed FADC"}));
    EXPECT_TRUE(host.sent.empty());
}

// A host may end in any order: close its panels or not, unload the module before
// or after destroying its application object, which owns the panels. Each step
// gives exactly the presenter calls, commands and status lines listed, and the
// panel pointer the host reads says whether a panel is left.
TEST(HostShutdown, EveryOrderOfClosingUnloadingAndDestroyingTheApplicationIsSound)
{
    enum class Step { Show, Close, DestroyApplication, Unload };
    // What one step must cause. The initializers below rely on the order of these fields.
    struct Expect {
        Step step;
        std::size_t sent;                 // commands the step sent to the phone
        std::vector<std::string> events;  // presenter calls (not checked for Show)
        bool panelLeft;                   // what _FADC says afterwards
    };
    const std::vector<std::string> none, one = {"destroyed FADC"}, two = {"destroyed FADC", "destroyed FADC"};
    // Closing hides the panel (a changed property), then destroys it.
    const std::vector<std::string> closed = {"changed FADC", "closed FADC", "destroyed FADC"};
    // Showing costs 28 commands each time, also for a second panel. Its presenter calls are left
    // empty because they are not compared.
    const Expect show{Step::Show, 28, {}, true};
    struct Case {
        const char* order;
        // With two panels shown and the newer closed, the pointer is null although the older panel
        // still exists; destroying the application then gives the one remaining destroyed event.
        std::vector<Expect> steps;
    } cases[] = {
        {"shown, application destroyed, unloaded",
         {show, {Step::DestroyApplication, 0, one, false}, {Step::Unload, 0, none, false}}},
        {"shown, unloaded, application destroyed",
         {show, {Step::Unload, 0, one, false}, {Step::DestroyApplication, 0, none, false}}},
        {"two shown, application destroyed, unloaded",
         {show, show, {Step::DestroyApplication, 0, two, false}, {Step::Unload, 0, none, false}}},
        {"two shown, unloaded, application destroyed",
         {show, show, {Step::Unload, 0, two, false}, {Step::DestroyApplication, 0, none, false}}},
        {"two shown, the newer closed, application destroyed, unloaded",
         {show,
          show,
          {Step::Close, 14, closed, false},
          {Step::DestroyApplication, 0, one, false},
          {Step::Unload, 0, none, false}}},
        {"shown, closed, application destroyed, unloaded",
         {show,
          {Step::Close, 14, closed, false},
          {Step::DestroyApplication, 0, none, false},
          {Step::Unload, 0, none, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.order);
        RecordingPresenter presenter;
        FakeHost host;
        ScriptWorkingPhone(host);
        // Held by a pointer so that a step can destroy it early. It comes after `presenter` and
        // `host`, which therefore outlive it, and before `module`, which is unloaded first if an
        // assertion ends the test.
        auto app = std::make_unique<vcl::TApplication>(vcl::Application->ExeName());
        app->SetPresenter(&presenter);
        Module module(ADC_MODULE_PATH);
        ASSERT_TRUE(module.Loaded()) << module.Error();
        module.Bind(host);
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Expect& e = c.steps[i];
            SCOPED_TRACE("step " + std::to_string(i + 1));
            presenter.events.clear();
            host.sent.clear();
            // The status lines are not cleared between steps as the other two records are, so the
            // check compares counts before and after.
            const std::size_t linesBefore = host.lines.size();
            switch (e.step) {
            case Step::Show:
                module.Show(app.get());
                break;
            case Step::Close:
                module.Close(app.get());
                break;
            case Step::DestroyApplication:
                // Leaves `app` null, so no later step of the same case may show or close a panel.
                app.reset();
                break;
            case Step::Unload:
                module.Unload();
                break;
            }
            EXPECT_EQ(host.sent.size(), e.sent);
            // Every exchange leaves its status lines; going away sends and shows nothing.
            if (e.sent == 0) {
                EXPECT_EQ(host.lines.size(), linesBefore);
            }
            if (e.step != Step::Show) {
                EXPECT_EQ(presenter.events, e.events);
            }
            // After unloading there is no variable left to read, so `panelLeft` of an Unload step
            // is not checked.
            if (module.Loaded()) {
                EXPECT_EQ(module.Panel() != nullptr, e.panelLeft);
            }
        }
        // Each case must contain both an Unload and a DestroyApplication step; these two checks
        // catch one that forgets either.
        EXPECT_FALSE(module.Loaded());
        EXPECT_EQ(app, nullptr);
    }
}

// Loading resets what a host lent an earlier load: until it sets them again the
// phone is spoken to with handle -1 and the status line stays silent.
TEST_F(HostSession, EachLoadStartsWithHandleMinusOneAndNoStatusLine)
{
    Module module(ADC_MODULE_PATH);
    ASSERT_TRUE(module.Loaded()) << module.Error();
    // This first load gets a handle and a status line, so there is something that could wrongly
    // survive into the next ones.
    module.Bind(host);
    module.Unload();
    // `fresh` is unloaded at the end of each round, so the second round is a new load as well.
    for (int load = 0; load < 2; ++load) {
        SCOPED_TRACE(load);
        Module fresh(ADC_MODULE_PATH);
        ASSERT_TRUE(fresh.Loaded()) << fresh.Error();
        // Only the function table is bound here. The handle and the status line are left out on
        // purpose, since their starting values are under test.
        auto table = host.Table();
        fresh.Entry<void (*)(const void*, std::int32_t)>("_SetFuncInterface")(
            table.data(), static_cast<std::int32_t>(table.size() * sizeof table[0]));
        host.sent.clear();
        host.lines.clear();
        fresh.Show(&hostApp);
        fresh.Close(&hostApp);
        // 28 commands come from Show and 14 from Close, so the loop below checks the handle during
        // opening, reading and closing.
        EXPECT_EQ(host.sent.size(), 28u + 14u);
        for (const SentCommand& s : host.sent) EXPECT_EQ(s.handle, -1) << s.command;
        EXPECT_TRUE(host.lines.empty());
    }
}

TEST_F(HostSession, AfterTheSwapMessageBoxesReachTheHostsPresenter)
{
    Module module(ADC_MODULE_PATH);
    ASSERT_TRUE(module.Loaded()) << module.Error();
    module.Bind(host, false);  // no error-text function
    // Replaces the good reply for this one sensor with a failure that carries a system error code.
    // With no error-text function bound, the message must be the system's text for that code.
    host.Script("at@utasensor:srv_open(TBAT)", {"", 0, "", FileNotFoundError()});
    module.Show(&hostApp);
    // The other sensors still answer, so exactly one box is expected. The assertion also guards
    // the indexing that follows.
    ASSERT_EQ(presenter.messageBoxes.size(), 1u);
    EXPECT_EQ(presenter.messageBoxes[0].text, FileNotFoundText());
    EXPECT_EQ(presenter.messageBoxes[0].style, 0x10u);
    module.Close(&hostApp);
}

// The module copied elsewhere: the caption comes from the file of its name beside
// the executable, not from the file that was loaded.
TEST_F(HostSession, CaptionComesFromTheFileBesideTheExecutable)
{
    namespace fs = std::filesystem;
    // The process id keeps test runs going on at the same time out of each other's directory.
    fs::path dir = fs::temp_directory_path() / ("adc-away-" + std::to_string(ProcessId()));
    fs::create_directories(dir);
    // The module's own suffix: .so or .dll.
    const std::string suffix = fs::path(ADC_MODULE_PATH).extension().string();
    struct Case {
        // Both copies have the same content, so reading the loaded file would give the same
        // caption twice. Only the name differs: ADC is found beside the executable, ADC-away is
        // not.
        std::string fileName;
        const char* caption;
    } cases[] = {
        {"ADC" + suffix, "Rar ODA - Version: 1.7.2.0"},
        {"ADC-away" + suffix, "About: No version information available."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        fs::path copy = dir / c.fileName;
        // Overwriting lets the test pass over a copy left behind by an aborted run.
        fs::copy_file(ADC_MODULE_PATH, copy, fs::copy_options::overwrite_existing);
        // Otherwise a round in which nothing is shown would look at the form of the round before,
        // which is already destroyed.
        presenter.lastShown = nullptr;
        {
            // The inner block unloads the module before the directory is removed, because Windows
            // does not delete the file of a loaded module.
            Module module(copy.string());
            ASSERT_TRUE(module.Loaded()) << module.Error();
            module.Bind(host);
            module.Show(&hostApp);
            ASSERT_NE(presenter.lastShown, nullptr);
            EXPECT_STREQ(presenter.lastShown->TextProperty(vcl::Property::Caption), c.caption);
            module.Close(&hostApp);
        }
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace adcpaneltest
