// The panel in the host's window under a private X server: the real plug-in, the
// real transport over a pseudo-terminal and the phone simulator, driven by FLTK
// events as a person would drive it.

#include <FL/Fl.H>
#include <FL/Fl_Browser.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Scroll.H>
#include <png.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Application.h"
#include "Cp1252.h"
#include "DefaultPhone.h"
#include "Dialogs.h"
#include "HostSession.h"
#include "PanelHost.h"
#include "HostTestSupport.h"
#include "PhoneSim.h"
#include "Screenshot.h"
#include "SerialLine.h"
#include "XServer.h"

// Last: the X11 headers define names the others use.
#include <FL/x.H>

using namespace std::chrono_literals;

namespace {

// One X server for the whole test program.
class XEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (!server.Start(skipReason)) return;
        display = XOpenDisplay(nullptr);
        if (display == nullptr) {
            skipReason = "cannot connect to the X server on " + server.Display();
            server.Stop();
            return;
        }
        fl_open_display(display);
    }
    void TearDown() override
    {
        if (display != nullptr) fl_close_display();
        display = nullptr;
        server.Stop();
    }
    adchosttest::XServer server;
    Display* display = nullptr;
    std::string skipReason;
};

XEnvironment* const xEnvironment =
    static_cast<XEnvironment*>(::testing::AddGlobalTestEnvironment(new XEnvironment));

void Pump()
{
    for (int i = 0; i < 10; ++i) Fl::check();
}

// Sends a left click to the middle of `w`, as the X server would.
void Click(Fl_Widget* w)
{
    Fl_Window* win = w->window();
    while (win->window() != nullptr) win = win->window();
    Fl::e_x = w->x() + w->w() / 2;
    Fl::e_y = w->y() + w->h() / 2;
    Fl::e_x_root = win->x_root() + Fl::e_x;
    Fl::e_y_root = win->y_root() + Fl::e_y;
    Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
    Fl::e_clicks = 0;
    Fl::e_is_click = 1;
    Fl::e_state = FL_BUTTON1;
    Fl::handle(FL_PUSH, win);
    Fl::e_state = 0;
    Fl::handle(FL_RELEASE, win);
    Pump();
}

// Sends one key press to the window with the keyboard focus.
void Key(Fl_Window* win, int keysym, const char* text = "")
{
    static char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%s", text);
    Fl::e_keysym = keysym;
    Fl::e_original_keysym = keysym;
    Fl::e_text = buffer;
    Fl::e_length = static_cast<int>(std::strlen(buffer));
    Fl::e_state = 0;
    Fl::handle(FL_KEYBOARD, win);
    Fl::e_length = 0;
    Pump();
}

void Type(Fl_Window* win, const std::string& text)
{
    for (char c : text) Key(win, static_cast<unsigned char>(c), std::string(1, c).c_str());
}

const std::vector<std::string> kReadAllCommands = {
    "at@utasensor:srv_read(TBAT, TRUE)",          "at@utasensor:srv_read(TRF, TRUE)",
    "at@utasensor:srv_read(IDBAT, TRUE)",         "at@utasensor:srv_read(IBAT, TRUE)",
    "at@utasensor:srv_read(VSYS_TYP, TRUE)",      "at@utasensor:srv_read(TBBIC, TRUE)",
    "at@meas:get_adc_log_ch(IDPCB, FALSE,40000)", "at@meas:get_adc_log_ch(IDACC, FALSE, 0)",
    "at@meas:get_adc_log_ch(TBAT, FALSE,40000)",  "at@meas:get_adc_log_ch(TRF, FALSE,40000)",
    "at@meas:get_adc_log_ch(IDBAT, FALSE,40000)", "at@meas:get_adc_log_ch(VCHR, FALSE, 0) ",
    "at@meas:get_adc_log_ch(VCHRUSB, FALSE, 0) ", "at@meas:get_adc_log_ch(VBATTYP, FALSE, 0) ",
};

class PanelWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (xEnvironment->display == nullptr)
            GTEST_SKIP() << "window tests skipped: " << xEnvironment->skipReason;
        ASSERT_TRUE(adchosttest::Connected(sim, line));
        if (line.Timeout() == adchost::SerialLine::kDefaultTimeout) line.SetTimeout(3000ms);
        ASSERT_TRUE(host.Attach(ADC_MODULE_PATH, line, lendErrorText)) << host.Error();
        session = std::make_unique<adchost::HostSession>(host);
        session->Show();
        Pump();
        ASSERT_TRUE(host.PanelShown());
        window = &session->Window().Window();
    }
    void TearDown() override
    {
        session.reset();
        host.Detach();
        Pump();
    }

    Fl_Widget* W(const char* name)
    {
        Fl_Widget* w = session->Presenter().WidgetNamed(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    std::string Shown(const char* name)
    {
        Fl_Widget* w = W(name);
        return w != nullptr ? adchost::FltkPresenter::ShownText(*w) : "<missing>";
    }
    // Replaces a pull-up edit's text as a person does: click, delete, type.
    void Retype(const char* name, const std::string& text)
    {
        auto* in = static_cast<Fl_Input*>(W(name));
        Click(in);
        Key(window, FL_End);
        for (int i = in->size(); i > 0; --i) Key(window, FL_BackSpace, "\b");
        Type(window, text);
    }

    adchost::PhoneSim sim;
    adchost::SerialLine line;
    adchost::PanelHost host;
    std::unique_ptr<adchost::HostSession> session;
    Fl_Double_Window* window = nullptr;
    bool lendErrorText = true;
};

// Plays the person who closes every modal box that comes up, noting its texts.
std::string dialogTexts;

void CloseDialogs(void*)
{
    for (Fl_Window* w = Fl::first_window(); w != nullptr; w = Fl::next_window(w)) {
        if (!w->modal()) continue;
        for (int i = 0; i < w->children(); ++i)
            if (w->child(i)->label() != nullptr) dialogTexts += std::string(w->child(i)->label()) + "|";
        w->do_callback();  // as the window manager's close button: the box goes away
        break;
    }
    Fl::repeat_timeout(0.1, CloseDialogs);
}

struct DialogCloser {
    DialogCloser()
    {
        dialogTexts.clear();
        Fl::add_timeout(0.2, CloseDialogs);
    }
    ~DialogCloser() { Fl::remove_timeout(CloseDialogs); }
};

// A host that lends no error-text function, with a phone that leaves one command
// unanswered.
class PanelWindowWithoutErrorText : public PanelWindow {
protected:
    void SetUp() override
    {
        lendErrorText = false;
        sim.Configure([](adchost::PhoneModel& m) {
            m.AddFault({"srv_open(TRF)", adchost::FaultKind::Silence, 0});
        });
        line.SetTimeout(1000ms);
        PanelWindow::SetUp();
    }
    DialogCloser closer;
};

// A phone that leaves the show's srv_open(TRF) unanswered; what the frame showed
// while the show waited for it is noted.
class PanelWindowWhileTheShowWaits : public PanelWindow {
protected:
    void SetUp() override
    {
        sim.Configure([](adchost::PhoneModel& m) {
            m.AddFault({"srv_open(TRF)", adchost::FaultKind::Silence, 0});
        });
        line.SetTimeout(1500ms);
        Fl::add_timeout(0.05, Look, this);
        PanelWindow::SetUp();
        Fl::remove_timeout(Look, this);
    }
    // Runs while the window's events run: once srv_open(TRF) has gone out, looks at
    // the frame on the following turn.
    static void Look(void* data)
    {
        auto* self = static_cast<PanelWindowWhileTheShowWaits*>(data);
        if (self->sim.Commands().size() < 2) {
            Fl::repeat_timeout(0.05, Look, data);
            return;
        }
        if (!self->sawTheCommand) {
            self->sawTheCommand = true;
            Fl::repeat_timeout(0.1, Look, data);
            return;
        }
        Fl_Double_Window& frame = self->session->Window().Window();
        self->lookedWhileWaiting = self->sim.Commands().size() == 2;
        self->drawn = frame.shown() && frame.visible() && frame.damage() == 0;
        self->statusLinesListed = self->session->Window().StatusList().size();
    }
    bool sawTheCommand = false;
    bool lookedWhileWaiting = false;
    bool drawn = false;
    int statusLinesListed = 0;
};

}  // namespace

TEST_F(PanelWindowWhileTheShowWaits, TheFrameIsDrawnWithItsStatusLinesWhileTheShowWaits)
{
    EXPECT_TRUE(lookedWhileWaiting) << "the frame's events did not run during the wait";
    EXPECT_TRUE(drawn);
    EXPECT_EQ(statusLinesListed, 5) << "srv_open(TBAT)'s three lines and srv_open(TRF)'s two";
}

// While Read All waits for an answer that does not come, the frame keeps drawing,
// a click on Read All starts no second pass, and closing the frame works: the
// exchanges still to come end at once and the panel is closed once the pass is over.
TEST_F(PanelWindow, ClosingTheFrameWhileAnExchangeWaitsEndsItCleanly)
{
    sim.Configure([](adchost::PhoneModel& m) {
        m.AddFault({"srv_read(TRF", adchost::FaultKind::Silence, 0});
    });
    sim.ClearCommands();
    // Runs while the window's events run: once srv_read(TRF) has gone out, asks for
    // a redraw, then looks, clicks and closes on a later turn.
    struct During {
        adchost::PhoneSim* sim;
        Fl_Widget* readAll;
        Fl_Double_Window* frame;
        std::size_t commandsSeen = 0;
        bool drawn = false;
        std::size_t commandsAfterClick = 0;

        static void Wait(void* data)
        {
            auto* d = static_cast<During*>(data);
            d->commandsSeen = d->sim->Commands().size();
            if (d->commandsSeen < 2) return Fl::repeat_timeout(0.05, Wait, data);
            d->frame->redraw();
            Fl::add_timeout(0.2, Act, data);
        }
        static void Act(void* data)
        {
            auto* d = static_cast<During*>(data);
            d->drawn = d->frame->damage() == 0;
            Click(d->readAll);
            d->commandsAfterClick = d->sim->Commands().size();
            Fl::handle(FL_CLOSE, d->frame);  // the window manager's close button
        }
    } during{&sim, W("butReadAll"), window};
    Fl::add_timeout(0.05, During::Wait, &during);
    Click(W("butReadAll"));
    Pump();

    EXPECT_EQ(during.commandsSeen, 2u) << "waiting for srv_read(TRF)";
    EXPECT_TRUE(during.drawn);
    EXPECT_EQ(during.commandsAfterClick, 2u) << "a click during the wait started nothing";
    EXPECT_EQ(sim.Commands(),
              std::vector<std::string>(kReadAllCommands.begin(), kReadAllCommands.begin() + 2))
        << "nothing more was sent, the close sequence neither";
    EXPECT_TRUE(session->Closing());
    EXPECT_FALSE(host.PanelShown());
    EXPECT_EQ(session->Presenter().WidgetNamed("butReadAll"), nullptr);
    EXPECT_FALSE(window->shown());
    bool cancelledShown = false;
    for (const adchost::StatusLine& l : host.StatusLines())
        cancelledShown = cancelledShown || l.text.starts_with("cancelled: the host is closing");
    EXPECT_TRUE(cancelledShown);
}

TEST_F(PanelWindow, ShowsThePanelInTheFrameWithEveryControlWhereItsLayoutPutsIt)
{
    EXPECT_EQ(session->Window().Title(), "ADC Panel Host - [Rar ODA - Version: 1.7.2.0]");
    Fl_Widget* form = W("FADC");
    ASSERT_NE(form, nullptr);
    // The panel's content scrolls, as far as its controls reach and a margin.
    EXPECT_NE(dynamic_cast<Fl_Scroll*>(form->parent()), nullptr);
    EXPECT_EQ(form->w(), 8 + 665 + 8);
    EXPECT_EQ(form->h(), 472 + 25 + 8);

    struct Place {
        const char* name;
        int x, y, w, h;  // relative to the form's content
    } places[] = {
        {"GroupBox1", 8, 8, 665, 233},
        {"GroupBox2", 8, 247, 665, 210},
        {"butReadAll", 303, 472, 75, 25},
        {"ed_meas_idbat", 8 + 104, 8 + 48, 75, 21},
        {"ed_tbat", 8 + 523, 8 + 75, 75, 21},
        {"ed_vbat", 8 + 524, 8 + 130, 75, 21},
        {"ed_meas_vchr_usb", 8 + 105, 8 + 157, 75, 21},
        {"ed_TBATPullupCurrent", 8 + 304, 8 + 75, 49, 21},
        {"ed_IDPCBPullupCurrent", 8 + 301, 247 + 80, 52, 21},
        {"ed_idacc", 8 + 104, 247 + 109, 75, 21},
    };
    for (const Place& p : places) {
        SCOPED_TRACE(p.name);
        Fl_Widget* w = W(p.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->x() - form->x(), p.x);
        EXPECT_EQ(w->y() - form->y(), p.y);
        EXPECT_EQ(w->w(), p.w);
        EXPECT_EQ(w->h(), p.h);
    }

    // The first reading, shown at once; right-aligned read-only result boxes.
    for (const auto& [name, text] : adchosttest::kFirstReading) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Shown(name.c_str()), text);
        EXPECT_EQ(dynamic_cast<Fl_Input*>(W(name.c_str())), nullptr) << "a read-only edit takes no typing";
        EXPECT_TRUE(W(name.c_str())->align() & FL_ALIGN_RIGHT);
    }
    EXPECT_EQ(Shown("ed_TBATPullupCurrent"), "40000");
    EXPECT_FALSE(W("ed_meas_vchr_usb")->active());
    EXPECT_TRUE(W("ed_meas_vchr")->active());
    EXPECT_TRUE(adchost::FltkPresenter::IsBoldFont(W("lb_GroupBox1_adcpin")->labelfont()));
    EXPECT_FALSE(adchost::FltkPresenter::IsBoldFont(W("lb_ed_meas_idbat")->labelfont()));
    EXPECT_EQ(Shown("lb_ed_tbat_unit"),
              "[\xC2\xB0"
              "C]");  // CP1252 degree sign, shown as UTF-8

    // Every status line is listed.
    EXPECT_EQ(session->Window().StatusList().size(), static_cast<int>(host.StatusLines().size()));
    EXPECT_GT(host.StatusLines().size(), 28u);
}

// A scrollbar is there only when the window is too small for the panel's controls,
// and then it scrolls to them.
TEST_F(PanelWindow, AScrollbarShowsOnlyWhenThereIsSomethingToScrollTo)
{
    auto* scroll = dynamic_cast<Fl_Scroll*>(W("FADC")->parent());
    ASSERT_NE(scroll, nullptr);
    window->redraw();
    Pump();
    EXPECT_FALSE(scroll->hscrollbar.visible());
    EXPECT_FALSE(scroll->scrollbar.visible());

    window->resize(window->x(), window->y(), 500, 500);
    window->redraw();
    Pump();
    EXPECT_TRUE(scroll->hscrollbar.visible());
    EXPECT_TRUE(scroll->scrollbar.visible());
    // Scrolled to its end, the right edge of the group boxes shows.
    scroll->scroll_to(W("FADC")->w() - scroll->w() + scroll->scrollbar_size(), 0);
    Pump();
    Fl_Widget* group = W("GroupBox1");
    EXPECT_LE(group->x() + group->w(), scroll->x() + scroll->w() - scroll->scrollbar_size());
    EXPECT_GT(group->x() + group->w(), scroll->x() + scroll->w() - scroll->scrollbar_size() - 20);
}

// A text longer than its result box shows its beginning, the whole of it in the
// box's tooltip; a value that fits stands right-aligned as before.
TEST_F(PanelWindow, ATextLongerThanItsBoxShowsItsBeginning)
{
    sim.Configure([](adchost::PhoneModel& m) { m.SetSensorValue("TBAT", std::nullopt); });
    Click(W("butReadAll"));
    EXPECT_EQ(Shown("ed_tbat"), "No value received");
    EXPECT_TRUE(W("ed_tbat")->align() & FL_ALIGN_LEFT);
    EXPECT_FALSE(W("ed_tbat")->align() & FL_ALIGN_RIGHT);
    ASSERT_NE(W("ed_tbat")->tooltip(), nullptr);
    EXPECT_STREQ(W("ed_tbat")->tooltip(), "No value received");

    sim.Configure([](adchost::PhoneModel& m) { m.SetSensorValue("TBAT", 25); });
    Click(W("butReadAll"));
    EXPECT_EQ(Shown("ed_tbat"), "25");
    EXPECT_TRUE(W("ed_tbat")->align() & FL_ALIGN_RIGHT);
    EXPECT_EQ(W("ed_tbat")->tooltip(), nullptr);
}

TEST_F(PanelWindow, ClickAndEnterReachThePanelAndTheScreenshotShowsTheResult)
{
    sim.ClearCommands();
    Click(W("butReadAll"));
    EXPECT_EQ(sim.Commands(), kReadAllCommands);

    // A new pull-up current: Enter stores it and sends nothing.
    sim.ClearCommands();
    Retype("ed_TBATPullupCurrent", "12000");
    Key(window, FL_Enter, "\r");
    EXPECT_EQ(Shown("ed_TBATPullupCurrent"), "12000");
    EXPECT_TRUE(sim.Commands().empty());

    Click(W("butReadAll"));
    std::vector<std::string> expected = kReadAllCommands;
    expected[8] = "at@meas:get_adc_log_ch(TBAT, FALSE,12000)";
    EXPECT_EQ(sim.Commands(), expected);
    EXPECT_EQ(Shown("ed_meas_tbat"), "120");  // 10 kOhm at 12000 nA: 120 mV

    std::string path = std::string(ARTIFACT_DIR) + "/adc-panel-host.png";
    mkdir(ARTIFACT_DIR, 0755);
    std::string error;
    ASSERT_TRUE(adchost::SaveWindowPng(*window, path, error)) << error;

    // The picture is the window, and not blank.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    ASSERT_EQ(setjmp(png_jmpbuf(png)), 0);
    png_init_io(png, f);
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    EXPECT_EQ(static_cast<int>(png_get_image_width(png, info)), window->w());
    EXPECT_EQ(static_cast<int>(png_get_image_height(png, info)), window->h());
    png_bytepp rows = png_get_rows(png, info);
    std::set<std::uint32_t> colours;
    for (int y = 0; y < window->h(); y += 3)
        for (int x = 0; x < window->w(); x += 3) {
            png_bytep p = rows[y] + x * 3;
            colours.insert(static_cast<std::uint32_t>(p[0] << 16 | p[1] << 8 | p[2]));
        }
    EXPECT_GT(colours.size(), 8u);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    std::printf("screenshot: %s\n", path.c_str());
}

TEST_F(PanelWindow, EveryControlIsAWidgetWhereTheLayoutPutsIt)
{
    std::map<vcl::ControlView*, Fl_Widget*> shown;
    vcl::ControlView* form = nullptr;
    session->Presenter().ForEachControl([&](vcl::ControlView& v, Fl_Widget& w) {
        shown[&v] = &w;
        if (v.Kind() == vcl::ControlKind::Form) form = &v;
    });
    ASSERT_NE(form, nullptr);
    std::size_t controls = 0;
    auto walk = [&](auto&& self, vcl::ControlView& parent) -> void {
        for (std::int32_t i = 0; i < parent.ChildCount(); ++i) {
            vcl::ControlView* c = parent.Child(i);
            ASSERT_NE(c, nullptr);
            ++controls;
            const std::string name = c->TextProperty(vcl::Property::Name);
            SCOPED_TRACE(name);
            ASSERT_TRUE(shown.contains(c));
            Fl_Widget* w = shown[c];
            Fl_Widget* p = shown[&parent];
            EXPECT_EQ(w->x() - p->x(), c->IntProperty(vcl::Property::Left));
            EXPECT_EQ(w->y() - p->y(), c->IntProperty(vcl::Property::Top));
            EXPECT_EQ(w->w(), c->IntProperty(vcl::Property::Width));
            EXPECT_EQ(w->h(), c->IntProperty(vcl::Property::Height));
            EXPECT_EQ(w->visible() != 0, c->IntProperty(vcl::Property::Visible) != 0);
            EXPECT_EQ(w->active() != 0, c->IntProperty(vcl::Property::Enabled) != 0);
            const vcl::Property text =
                c->Kind() == vcl::ControlKind::Edit ? vcl::Property::Text : vcl::Property::Caption;
            EXPECT_EQ(adchost::FltkPresenter::ShownText(*w), adchost::Cp1252ToUtf8(c->TextProperty(text)));
            EXPECT_EQ(adchost::FltkPresenter::IsBoldFont(w->labelfont()),
                      c->IntProperty(vcl::Property::FontBold) != 0);
            self(self, *c);
        }
    };
    walk(walk, *form);
    EXPECT_EQ(controls + 1, shown.size()) << "a widget for something that is no control of the form";
    EXPECT_GT(controls, 18u);  // at least the fourteen results and four pull-ups
}

TEST_F(PanelWindow, AResultIsDrawnAsSoonAsThePanelSetsIt)
{
    sim.Configure([](adchost::PhoneModel& m) { m.SetSensorValue("TBAT", 26); });
    // Looked at while the pass waits for the next answer, before the status list
    // draws anything of its own.
    std::string shownMeanwhile;
    bool drawnMeanwhile = false;
    adchost::HostWindow& frame = session->Window();
    host.SetStatusListener([&, this](const adchost::StatusLine& status) {
        if (status.text.starts_with("at@utasensor:srv_read(TRF, TRUE)")) {
            shownMeanwhile = Shown("ed_tbat");
            // The edit's own damage: the frame may have been damaged meanwhile by
            // anything else (an expose from the server under load, the list).
            drawnMeanwhile = W("ed_tbat")->damage() == 0;
        }
        frame.AddStatusLine(status);
    });
    Click(W("butReadAll"));
    host.SetStatusListener([f = &frame](const adchost::StatusLine& status) { f->AddStatusLine(status); });
    EXPECT_EQ(shownMeanwhile, "26");
    EXPECT_TRUE(drawnMeanwhile);
}

TEST_F(PanelWindow, InvalidPullUpInputIsShownAndThatChannelIsNotMeasured)
{
    Retype("ed_TBATPullupCurrent", "abc");
    Key(window, FL_Enter, "\r");
    EXPECT_EQ(Shown("ed_TBATPullupCurrent"), "Invalid input");
    sim.ClearCommands();
    Click(W("butReadAll"));
    std::vector<std::string> expected = kReadAllCommands;
    expected.erase(expected.begin() + 8);
    EXPECT_EQ(sim.Commands(), expected);
    EXPECT_EQ(Shown("ed_meas_tbat"), "Invalid Pullup Current");
}

TEST_F(PanelWindow, EnterOnTheFormItselfRereadsTheIdpaPullUp)
{
    Retype("ed_IDPCBPullupCurrent", "-5");
    Fl::focus(nullptr);
    Key(window, FL_Enter, "\r");
    EXPECT_EQ(Shown("ed_IDPCBPullupCurrent"), "Invalid input");
}

TEST_F(PanelWindow, TabFollowsThePanelsTabOrder)
{
    Fl::focus(W("butReadAll"));
    const char* order[] = {"ed_TBATPullupCurrent", "ed_IDBATPullupCurrent", "ed_TRFPullupCurrent",
                           "ed_IDPCBPullupCurrent", "butReadAll"};
    for (const char* name : order) {
        Key(window, FL_Tab, "\t");
        EXPECT_EQ(Fl::focus(), W(name)) << name;
    }
}

TEST_F(PanelWindow, F1AsksTheHostForThePanelsHelpTopicWhereverTheFocusIs)
{
    struct Case {
        const char* focus;  // null: no control of the panel has the focus
    } cases[] = {{"ed_TRFPullupCurrent"}, {"butReadAll"}, {nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.focus != nullptr ? c.focus : "no focus");
        if (Fl_Window* help = session->Window().HelpWindow()) help->hide();
        Fl::focus(c.focus != nullptr ? W(c.focus) : nullptr);
        Key(window, FL_F + 1);
        const std::string& text = session->Window().HelpText();
        EXPECT_NE(text.find("help topic ADCHelp/ADC.html#ADC_Control in help file ADCHelp.chm"),
                  std::string::npos)
            << text;
        ASSERT_NE(session->Window().HelpWindow(), nullptr);
        EXPECT_TRUE(session->Window().HelpWindow()->shown());
    }
}

TEST_F(PanelWindow, ClosingTheFrameClosesThePanelThroughThePlugin)
{
    sim.ClearCommands();
    window->do_callback();  // what the window manager's close button does
    Pump();
    std::vector<std::string> expected;
    for (const char* op : {"srv_close", "close"})
        for (const char* s : {"TBAT", "TRF", "IDBAT", "IBAT", "IHW", "VSYS_TYP", "TBBIC"})
            expected.push_back(std::string("at@utasensor:") + op + "(" + s + ")");
    EXPECT_EQ(sim.Commands(), expected);
    EXPECT_FALSE(host.PanelShown());
    EXPECT_EQ(session->Presenter().WidgetNamed("butReadAll"), nullptr);
    EXPECT_FALSE(window->shown());
}

TEST_F(PanelWindow, AMessageBoxIsShownThroughThePresenter)
{
    DialogCloser closer;
    vcl::MessageBoxResult r = vcl::MessageBox("The line is busy", "", vcl::MbOk | vcl::MbIconError);
    EXPECT_NE(dialogTexts.find("The line is busy|"), std::string::npos) << dialogTexts;
    EXPECT_EQ(r, vcl::MessageBoxResult::Ok);
}

TEST_F(PanelWindowWithoutErrorText, AFailedExchangeShowsTheSystemsTextInAMessageBox)
{
    // The box came up during the show's open sequence, and the panel went on.
    EXPECT_NE(dialogTexts.find(std::string(std::strerror(ETIMEDOUT)) + "|"), std::string::npos)
        << dialogTexts;
    EXPECT_EQ(Shown("ed_tbat"), "25");
}
