/*
 * Drives the plug-in's show, close and unload entry points as a host would and checks what comes
 * out: the exact commands to a scripted phone, the status lines, the edits, the presenter's events
 * and who owns the panel. A show makes the host's application the global one, creates a panel
 * named by _FADC, opens the sensors and reads the values; a close sends the closing commands and
 * destroys that panel. Several tests clear the records between steps to see one step alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AdcForm.h"
#include "Phone.h"
#include "PluginFixture.h"

namespace adcpaneltest {
namespace {

using vcl::Property;

// own is read before a show can swap the application, so tests can compare with the one that was
// global then. The presenter belongs to hostApp and is reached once a show has made that global.
class PanelShowTest : public PluginFixture {
protected:
    void SetUp() override
    {
        PluginFixture::SetUp();
        ScriptWorkingPhone(host);
        own = vcl::Application;
        hostApp.SetPresenter(&presenter);
    }
    void TearDown() override
    {
        adcpanel::DllProcessDetach();  // destroys what a test left open, before hostApp goes
        PluginFixture::TearDown();
    }
    vcl::TApplication* own = nullptr;
    vcl::TApplication hostApp{"/opt/host/hosttest"};
};

// Seven sensors give 14 commands, and all the srv_open calls come before the first open.
std::vector<std::string> OpenSequence()
{
    std::vector<std::string> c;
    for (std::string s : kSensors) c.push_back("at@utasensor:srv_open(" + s + ")");
    for (std::string s : kSensors) c.push_back("at@utasensor:open(" + s + ")");
    return c;
}

// Commands are compared byte for byte, so the uneven spacing and the trailing blanks belong to the
// text. The pass reads six of the seven sensors, leaving out IHW, then makes eight get_adc_log_ch
// queries; a phone that refuses VCHR gets one more, for VCHRNOM.
std::vector<std::string> FirstReadAll()
{
    return {"at@utasensor:srv_read(TBAT, TRUE)",          "at@utasensor:srv_read(TRF, TRUE)",
            "at@utasensor:srv_read(IDBAT, TRUE)",         "at@utasensor:srv_read(IBAT, TRUE)",
            "at@utasensor:srv_read(VSYS_TYP, TRUE)",      "at@utasensor:srv_read(TBBIC, TRUE)",
            "at@meas:get_adc_log_ch(IDPCB, FALSE,40000)", "at@meas:get_adc_log_ch(IDACC, FALSE, 0)",
            "at@meas:get_adc_log_ch(TBAT, FALSE,40000)",  "at@meas:get_adc_log_ch(TRF, FALSE,40000)",
            "at@meas:get_adc_log_ch(IDBAT, FALSE,40000)", "at@meas:get_adc_log_ch(VCHR, FALSE, 0) ",
            "at@meas:get_adc_log_ch(VCHRUSB, FALSE, 0) ", "at@meas:get_adc_log_ch(VBATTYP, FALSE, 0) "};
}

std::vector<std::string> CloseSequence()
{
    std::vector<std::string> c;
    for (std::string s : kSensors) c.push_back("at@utasensor:srv_close(" + s + ")");
    for (std::string s : kSensors) c.push_back("at@utasensor:close(" + s + ")");
    return c;
}

TEST_F(PanelShowTest, ShowSwapsBuildsOpensAndReadsOnce)
{
    _ShowMDIChildForm(&hostApp);
    EXPECT_EQ(vcl::Application, &hostApp);
    EXPECT_EQ(adcpanel::SavedApplication, own);
    ASSERT_NE(_FADC, nullptr);
    TFADC& panel = *_FADC;
    EXPECT_EQ(panel.Owner(), &hostApp);
    ASSERT_EQ(hostApp.ComponentCount(), 1);
    EXPECT_EQ(panel.HelpKeyword(), "ADCHelp.chm::/ADCHelp/ADC.html#ADC_Control");
    // The test executable carries no version block of its own.
    EXPECT_EQ(panel.Caption(), "About: No version information available.");
    EXPECT_TRUE(panel.Visible());
    EXPECT_EQ(host.Commands(), Concat(OpenSequence(), FirstReadAll()));
    EXPECT_TRUE(panel.TBATSrvOpen);
    EXPECT_EQ(panel.ed_meas_tbat->Text(), "1234");
    ASSERT_NE(presenter.lastShown, nullptr);
    EXPECT_STREQ(presenter.lastShown->TextProperty(Property::Caption),
                 "About: No version information available.");
    EXPECT_STREQ(presenter.lastShown->TextProperty(Property::HelpKeyword),
                 "ADCHelp.chm::/ADCHelp/ADC.html#ADC_Control");
    std::vector<std::string> shown;
    for (const std::string& e : presenter.events)
        if (e.rfind("shown ", 0) == 0) shown.push_back(e);
    // Visible on creation with its stored caption, then shown again with its own.
    EXPECT_EQ(shown,
              (std::vector<std::string>{"shown ADC", "shown About: No version information available."}));
}

TEST_F(PanelShowTest, HelpRequestGoesToTheHostsApplication)
{
    _ShowMDIChildForm(&hostApp);
    ASSERT_NE(presenter.lastShown, nullptr);
    // The control asked sits inside the first group, yet the keyword that arrives is the panel's
    // own.
    vcl::ControlView* group = presenter.lastShown->Child(0);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->Child(3)->HelpRequest(), vcl::PresenterStatus::Ok);
    EXPECT_EQ(presenter.helpKeywords,
              (std::vector<std::string>{"ADCHelp.chm::/ADCHelp/ADC.html#ADC_Control"}));
}

// Every exchange of a show, as the host's status line lists it: three lines per
// sensor command, one per query, the texts and flags exactly as sent.
TEST_F(PanelShowTest, ShowReportsEveryExchangeOnTheStatusLine)
{
    // Three kinds of refusal: an answer without OK, no answer at all with result 0, and a refused
    // query. Each takes a different path below.
    host.Script("at@utasensor:srv_open(IBAT)", {"\r\nERROR\r\n"});
    host.Script("at@utasensor:open(TRF)", {"", 0, "Port closed"});
    host.Script("at@meas:get_adc_log_ch(VCHR, FALSE, 0) ", {"\r\n+CME ERROR: 4\r\n"});
    _ShowMDIChildForm(&hostApp);
    std::vector<StatusLine> expected;
    // The expected lines are built from the commands really sent, so the count checked afterwards
    // is what pins their number. "open(" also matches srv_open(, so both give three lines, while
    // srv_read and start go to the one-line branch.
    for (const std::string& command : host.Commands()) {
        const Reply& reply = host.ReplyTo(command);
        if (command.rfind("at@utasensor:", 0) == 0 && command.find("open(") != std::string::npos) {
            expected.push_back({"Writing DOZ Command to Target", 1});
            expected.push_back({command, 1});
            if (reply.result == 0)
                expected.push_back({reply.errorText, 1});
            else if (reply.answer.find("OK") != std::string::npos)
                expected.push_back({"OK", 1});
            else
                expected.push_back({"Error : Sensor not supported!!!\n", 1});
        } else {
            bool accepted = reply.answer.find("OK") != std::string::npos;
            expected.push_back({command + (accepted ? ": " : " Failed data:") + reply.answer, 1});
        }
    }
    EXPECT_EQ(host.Commands().size(), 14u + 15u) << "VCHRNOM after the refused VCHR";
    EXPECT_EQ(host.lines, expected);
    ASSERT_NE(_FADC, nullptr);
    // The phone's single-shot values start at 11 and grow by 2 per sensor; IHW is the fifth, so 11
    // + 4 * 2 = 19.
    EXPECT_EQ(_FADC->ed_ibat->Text(), "19") << "IBAT's srv_open was refused: IHW's single shot";
    EXPECT_EQ(_FADC->ed_meas_vchr->Text(), "5000000");
}

// Global because the plug-in takes a bare function pointer, which has no room for captured state.
int getInterfaceCalls = 0;
void CountingGetInterface() { ++getInterfaceCalls; }

TEST_F(PanelShowTest, GetInterfaceIsNeverCalledAndBasebandTypeChangesNothing)
{
    getInterfaceCalls = 0;
    _SetGetInterface(reinterpret_cast<void*>(&CountingGetInterface));
    _SetBasebandType(7);
    _ShowMDIChildForm(&hostApp);
    ASSERT_NE(_FADC, nullptr);
    _FADC->butReadAllClick(nullptr);
    _CloseMDIChildForm(&hostApp);
    EXPECT_EQ(getInterfaceCalls, 0);
    EXPECT_EQ(host.Commands(),
              Concat(Concat(Concat(OpenSequence(), FirstReadAll()), FirstReadAll()), CloseSequence()));
    for (const SentCommand& s : host.sent) EXPECT_EQ(s.handle, 77) << s.command;
}

TEST_F(PanelShowTest, CloseRunsTheCloseSequenceAndDestroysThePanel)
{
    _ShowMDIChildForm(&hostApp);
    host.sent.clear();
    presenter.events.clear();
    _CloseMDIChildForm(&hostApp);
    EXPECT_EQ(host.Commands(), CloseSequence());
    EXPECT_EQ(_FADC, nullptr);
    EXPECT_EQ(hostApp.ComponentCount(), 0);
    EXPECT_EQ(presenter.events, (std::vector<std::string>{"changed FADC", "closed FADC", "destroyed FADC"}))
        << "hidden, closed, destroyed";
    EXPECT_EQ(vcl::Application, &hostApp) << "the swap stays until unloading";
}

TEST_F(PanelShowTest, CloseWithoutPanelOnlySwaps)
{
    _CloseMDIChildForm(&hostApp);
    EXPECT_EQ(vcl::Application, &hostApp);
    EXPECT_TRUE(host.sent.empty());
    EXPECT_TRUE(presenter.events.empty());
}

TEST_F(PanelShowTest, LaterShowKeepsTheFirstHostApplication)
{
    vcl::TApplication other("/elsewhere/other");
    _ShowMDIChildForm(&hostApp);
    _CloseMDIChildForm(&hostApp);
    // The second host pointer is ignored: the first swap holds until unloading, and the new panel
    // belongs to hostApp.
    _ShowMDIChildForm(&other);
    EXPECT_EQ(vcl::Application, &hostApp);
    ASSERT_NE(_FADC, nullptr);
    EXPECT_EQ(_FADC->Owner(), &hostApp);
    EXPECT_EQ(other.ComponentCount(), 0);
}

TEST_F(PanelShowTest, SecondShowMakesASecondPanelAndCloseTakesTheNewerOne)
{
    _ShowMDIChildForm(&hostApp);
    // Kept because the next show overwrites _FADC. The older panel then lives on only as a
    // component of hostApp: the second close below finds _FADC null and leaves it, and
    // DllProcessDetach in TearDown destroys it.
    TFADC* first = _FADC;
    host.sent.clear();
    _ShowMDIChildForm(&hostApp);
    TFADC* second = _FADC;
    ASSERT_NE(second, first);
    EXPECT_EQ(hostApp.ComponentCount(), 2);
    EXPECT_EQ(host.Commands(), Concat(OpenSequence(), FirstReadAll())) << "a new open sequence and reading";

    _CloseMDIChildForm(&hostApp);
    EXPECT_EQ(_FADC, nullptr);
    ASSERT_EQ(hostApp.ComponentCount(), 1);
    EXPECT_EQ(hostApp.Component(0), first);
    _CloseMDIChildForm(&hostApp);
    EXPECT_EQ(hostApp.ComponentCount(), 1) << "the older panel is no longer named by FADC";
}

TEST_F(PanelShowTest, ShowAfterCloseStartsAfresh)
{
    _ShowMDIChildForm(&hostApp);
    // The changed setting lives in the panel and dies with it, so the next panel starts from 40000
    // again.
    _FADC->TBATPullupCurrent = 5;
    _CloseMDIChildForm(&hostApp);
    host.sent.clear();
    _ShowMDIChildForm(&hostApp);
    ASSERT_NE(_FADC, nullptr);
    EXPECT_EQ(_FADC->TBATPullupCurrent, 40000);
    EXPECT_EQ(host.Commands(), Concat(OpenSequence(), FirstReadAll()));
}

TEST_F(PanelShowTest, UnloadingRestoresTheOwnApplicationAndDestroysOpenPanels)
{
    _ShowMDIChildForm(&hostApp);
    _ShowMDIChildForm(&hostApp);
    host.sent.clear();
    presenter.events.clear();
    // Panels are destroyed without being closed, so there are no "closed" events and no close
    // commands. TearDown calls this again, so a second call must find nothing left to do.
    adcpanel::DllProcessDetach();
    EXPECT_EQ(vcl::Application, own);
    EXPECT_EQ(_FADC, nullptr);
    EXPECT_EQ(hostApp.ComponentCount(), 0);
    EXPECT_EQ(presenter.events, (std::vector<std::string>{"destroyed FADC", "destroyed FADC"}));
    EXPECT_TRUE(host.sent.empty()) << "unloading sends nothing to the phone";
}

TEST_F(PanelShowTest, FailuresDuringShowDoNotStopIt)
{
    host.ClearScript();
    // Result 0 makes every exchange fail. The count stays at 29 because a sensor whose srv_open
    // failed is read by a single-shot start in place of its srv_read, and the refused VCHR brings
    // VCHRNOM.
    host.unscripted = {"", 0, "No errors"};
    _ShowMDIChildForm(&hostApp);
    ASSERT_NE(_FADC, nullptr);
    EXPECT_EQ(host.sent.size(), 14u + 15u) << "14 open commands, 14 queries and VCHRNOM";
    EXPECT_EQ(_FADC->ed_tbat->Text(), "No value received");
    EXPECT_TRUE(_FADC->Visible());
}

TEST(HelpKeywordAt, OutOfRangeGivesTheEmptyEntry)
{
    EXPECT_EQ(adcpanel::HelpKeywordAt(1), "ADCHelp.chm::/ADCHelp/ADC.html#ADC_Control");
    // 0 and 2 are the nearest misses around the valid index 1, and negative values give the same
    // empty entry.
    for (int index : {0, -1, 2, 1000, INT32_MIN}) EXPECT_EQ(adcpanel::HelpKeywordAt(index), "") << index;
}

}  // namespace
}  // namespace adcpaneltest
