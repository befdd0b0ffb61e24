// Every exchange of a panel's life may fail: the show (open sequence and the first
// Read All), a Read All from the button, the close. Each case makes one exchange
// fail in the host and checks every status line and every result edit against the
// run without a fault, changed only where that one failure must show; then the
// panel is shown again to see nothing stayed broken.
//
// VCHR answers without a value, so that every pass also asks for VCHRNOM: a show
// makes 14 + 15 exchanges, the button 15, the close 14.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "AdcForm.h"
#include "Phone.h"
#include "PluginFixture.h"

namespace adcpaneltest {
namespace {

using Edits = std::map<std::string, std::string>;

constexpr std::size_t kOpen = 14, kPass = 15, kClose = 14;
constexpr std::size_t kShowEnd = kOpen + kPass, kButtonEnd = kShowEnd + kPass, kAll = kButtonEnd + kClose;
const char* const kVchr = "at@meas:get_adc_log_ch(VCHR, FALSE, 0) ";

// The edit each query of a pass writes, in the order of the pass; VCHR's value is
// overwritten by VCHRNOM's.
const char* const kPassEdits[kPass] = {"ed_tbat",      "ed_trf",           "ed_idbat",      "ed_ibat",
                                       "ed_vbat",      "ed_tbbic",         "ed_idpcb",      "ed_idacc",
                                       "ed_meas_tbat", "ed_meas_trf",      "ed_meas_idbat", nullptr,
                                       "ed_meas_vchr", "ed_meas_vchr_usb", "ed_meas_vbat"};

Edits EditsOf(const TFADC& p)
{
    return {{"ed_tbat", p.ed_tbat->Text()},
            {"ed_trf", p.ed_trf->Text()},
            {"ed_idbat", p.ed_idbat->Text()},
            {"ed_ibat", p.ed_ibat->Text()},
            {"ed_vbat", p.ed_vbat->Text()},
            {"ed_tbbic", p.ed_tbbic->Text()},
            {"ed_idpcb", p.ed_idpcb->Text()},
            {"ed_idacc", p.ed_idacc->Text()},
            {"ed_meas_tbat", p.ed_meas_tbat->Text()},
            {"ed_meas_trf", p.ed_meas_trf->Text()},
            {"ed_meas_idbat", p.ed_meas_idbat->Text()},
            {"ed_meas_vchr", p.ed_meas_vchr->Text()},
            {"ed_meas_vchr_usb", p.ed_meas_vchr_usb->Text()},
            {"ed_meas_vbat", p.ed_meas_vbat->Text()}};
}

vcl::ControlView* Find(vcl::ControlView* view, const std::string& name)
{
    if (view == nullptr) return nullptr;
    if (name == view->TextProperty(vcl::Property::Name)) return view;
    for (std::int32_t i = 0; i < view->ChildCount(); ++i)
        if (vcl::ControlView* found = Find(view->Child(i), name)) return found;
    return nullptr;
}

struct PanelRun {
    std::vector<std::string> commands;
    std::vector<StatusLine> lines;
    std::vector<std::size_t> outcomeLine;  // per exchange: the status line that tells its outcome
    Edits afterShow, afterButton;
    std::map<std::string, bool> srv;
};

class PanelFaultSweep : public PluginFixture {
protected:
    void SetUp() override
    {
        PluginFixture::SetUp();
        ScriptWorkingPhone(host);
        host.Script(kVchr, {"\r\nERROR\r\n"});
        hostApp.SetPresenter(&presenter);
    }
    void TearDown() override
    {
        adcpanel::DllProcessDetach();
        PluginFixture::TearDown();
    }

    // Show, Read All by the button, close; exchange `failing` fails (0: none).
    PanelRun ShowReadClose(std::size_t failing)
    {
        host.sent.clear();
        host.lines.clear();
        host.exchanges = 0;
        host.failExchange = failing;
        PanelRun run;
        _ShowMDIChildForm(&hostApp);
        if (_FADC == nullptr) {
            ADD_FAILURE() << "no panel";
            return run;
        }
        run.afterShow = EditsOf(*_FADC);
        run.srv = {{"TBAT", _FADC->TBATSrvOpen},   {"TRF", _FADC->TRFSrvOpen},
                   {"IDBAT", _FADC->IDBATSrvOpen}, {"IBAT", _FADC->IBATSrvOpen},
                   {"IHW", _FADC->IHWSrvOpen},     {"VSYS_TYP", _FADC->VSYS_TYPSrvOpen},
                   {"TBBIC", _FADC->TBBICSrvOpen}};
        vcl::ControlView* button = Find(presenter.lastShown, "butReadAll");
        EXPECT_NE(button, nullptr);
        if (button != nullptr) {
            EXPECT_EQ(button->Click(), vcl::PresenterStatus::Ok);
        }
        run.afterButton = EditsOf(*_FADC);
        _CloseMDIChildForm(&hostApp);
        EXPECT_EQ(_FADC, nullptr);
        run.commands = host.Commands();
        run.lines = host.lines;
        for (const SentCommand& s : host.sent) run.outcomeLine.push_back(s.linesBefore);
        host.failExchange = 0;
        return run;
    }

    vcl::TApplication hostApp{"/opt/host/hosttest"};
};

// The number the scripted phone answers to a sensor's single-shot start.
std::string SingleShotValue(const std::string& sensor)
{
    int n = 11;
    for (std::string s : kSensors) {
        if (s == sensor) return std::to_string(n);
        n += 2;
    }
    return "?";
}

TEST_F(PanelFaultSweep, EachExchangeOfShowReadAllAndCloseFailingInTurn)
{
    const PanelRun base = ShowReadClose(0);
    ASSERT_EQ(base.commands.size(), kAll);
    ASSERT_EQ(base.outcomeLine.size(), kAll);
    for (const auto& [sensor, open] : base.srv) ASSERT_TRUE(open) << sensor;

    const StatusLine failed{"The phone did not answer", 1};
    std::size_t swept = 0;
    for (std::size_t k = 1; k <= kAll; ++k) {
        SCOPED_TRACE(testing::Message() << "exchange " << k << " (" << base.commands[k - 1] << ") fails");
        const PanelRun run = ShowReadClose(k);
        ++swept;

        std::vector<std::string> commands = base.commands;
        std::vector<StatusLine> lines = base.lines;
        Edits afterShow = base.afterShow, afterButton = base.afterButton;
        lines[base.outcomeLine[k - 1]] = failed;

        if (k <= 7) {
            // A failed srv_open: that sensor is read by its single-shot start from then on.
            const std::string sensor = kSensors[k - 1];
            for (const auto& [s, open] : run.srv) EXPECT_EQ(open, s != sensor) << s;
            if (sensor != "IHW") {
                const std::string read = "at@utasensor:srv_read(" + sensor + ", TRUE)";
                const std::string shot = sensor == "IBAT" ? "IHW" : sensor;
                const std::string start = "at@utasensor:start(" + shot + ")";
                const std::string value = SingleShotValue(shot);
                for (std::size_t i = 0; i < commands.size(); ++i) {
                    if (commands[i] != read) continue;
                    commands[i] = start;
                    lines[base.outcomeLine[i]] = {start + ": " + Answer("single_shot:", value), 1};
                }
                std::size_t step = 0;
                while (std::string(kSensors[step]) != sensor) ++step;
                const char* edit = kPassEdits[step > 4 ? step - 1 : step];  // IHW has no step of its own
                afterShow[edit] = afterButton[edit] = value;
            }
        } else if (k > kOpen && k <= kButtonEnd) {
            const std::size_t q = (k - kOpen - 1) % kPass;
            Edits& edits = k <= kShowEnd ? afterShow : afterButton;
            if (kPassEdits[q] != nullptr) edits[kPassEdits[q]] = "No value received";
        }

        EXPECT_EQ(commands, run.commands);
        ASSERT_EQ(lines.size(), run.lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i], run.lines[i]) << "status line " << i << ": \"" << run.lines[i].text << "\"";
        EXPECT_EQ(afterShow, run.afterShow);
        EXPECT_EQ(afterButton, run.afterButton);
        EXPECT_EQ(adcpanel::LastErrorText, failed.text);

        // Nothing stayed broken: the next show is the first one again.
        const PanelRun again = ShowReadClose(0);
        EXPECT_EQ(base.commands, again.commands);
        EXPECT_EQ(base.afterShow, again.afterShow);
        EXPECT_EQ(base.afterButton, again.afterButton);
        if (HasFailure()) break;
    }
    std::printf("[ swept    ] %zu failed exchanges of a show, a Read All and a close\n", swept);
}

}  // namespace
}  // namespace adcpaneltest
