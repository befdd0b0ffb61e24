// The real plug-in behind the real host transport, over a pseudo-terminal to the
// phone simulator: what the phone receives and what the panel shows.

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Application.h"
#include "DefaultPhone.h"
#include "HostTestSupport.h"
#include "HeadlessPresenter.h"
#include "HeadlessRun.h"
#include "PanelHost.h"
#include "PanelResults.h"
#include "PhoneSchedule.h"
#include "PhoneSim.h"
#include "ScratchFolder.h"
#include "SerialLine.h"

using namespace std::chrono_literals;
using adchost::FaultKind;
using adchost::PhoneModel;
using adchost::ServiceAnswer;
using adchost::ServiceOp;

namespace {

// The order is the order of the commands the panel is expected to send, and tests below reach
// single commands by their index, so moving an entry moves those too.
const char* const kSensors[] = {"TBAT", "TRF", "IDBAT", "IBAT", "IHW", "VSYS_TYP", "TBBIC"};

// Builds one command per sensor, for example "at@utasensor:srv_open(TBAT)" for the op "srv_open".
std::vector<std::string> Sequence(const char* op)
{
    std::vector<std::string> out;
    for (const char* s : kSensors) out.push_back(std::string("at@utasensor:") + op + "(" + s + ")");
    return out;
}

// The seven srv_open commands come before the seven open ones. The 14 entries are the offset at
// which the first Read All begins in the recorded commands.
std::vector<std::string> OpenSequence()
{
    auto a = Sequence("srv_open"), b = Sequence("open");
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<std::string> CloseSequence()
{
    auto a = Sequence("srv_close"), b = Sequence("close");
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The 14 commands of one Read All with the sensors in srv mode: six sensor reads, then eight ADC
// channels. The parameters are the currents the panel puts into four of the channel commands.
// Commands are compared as whole strings, so the uneven blanks matter: none before a current, one
// before a fixed 0, and one at the end of the last three.
std::vector<std::string> ReadAllSrv(int idpcb = 40000, int tbat = 40000, int trf = 40000, int idbat = 40000)
{
    auto ch = [](const char* name, int current) {
        return "at@meas:get_adc_log_ch(" + std::string(name) + ", FALSE," + std::to_string(current) + ")";
    };
    return {"at@utasensor:srv_read(TBAT, TRUE)",
            "at@utasensor:srv_read(TRF, TRUE)",
            "at@utasensor:srv_read(IDBAT, TRUE)",
            "at@utasensor:srv_read(IBAT, TRUE)",
            "at@utasensor:srv_read(VSYS_TYP, TRUE)",
            "at@utasensor:srv_read(TBBIC, TRUE)",
            ch("IDPCB", idpcb),
            "at@meas:get_adc_log_ch(IDACC, FALSE, 0)",
            ch("TBAT", tbat),
            ch("TRF", trf),
            ch("IDBAT", idbat),
            "at@meas:get_adc_log_ch(VCHR, FALSE, 0) ",
            "at@meas:get_adc_log_ch(VCHRUSB, FALSE, 0) ",
            "at@meas:get_adc_log_ch(VBATTYP, FALSE, 0) "};
}

std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

using adchosttest::kFirstReading;

// Runs the plug-in in this process against a simulated phone, with a presenter that needs no
// display. Members are destroyed in reverse order, so the host goes before the line it talks
// through, and the line before the phone.
class PanelOverPty : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(adchosttest::Connected(sim, line));
        line.SetTimeout(3000ms);
        ASSERT_TRUE(host.Attach(ADC_MODULE_PATH, line)) << host.Error();
        ASSERT_TRUE(host.CanRun());
        // The application object is shared by the tests of this program, so its presenter is
        // remembered here and put back in TearDown.
        previous = vcl::Application->GetPresenter();
        vcl::Application->SetPresenter(&presenter);
    }
    void TearDown() override
    {
        host.Detach();
        vcl::Application->SetPresenter(previous);
    }

    // Showing the panel also opens the sensors and does a first Read All, so the commands and
    // results are there on return. A failed ASSERT leaves only this helper, not the test that
    // called it.
    void Show()
    {
        host.Show(vcl::Application);
        ASSERT_NE(presenter.Form(), nullptr);
    }
    // Needs a shown panel: the presenter has no form once the host has closed it.
    vcl::ControlView& Control(const char* name)
    {
        vcl::ControlView* c = adchost::FindControl(*presenter.Form(), name);
        EXPECT_NE(c, nullptr) << name;
        return *c;
    }
    std::string Text(const char* name) { return Control(name).TextProperty(vcl::Property::Text); }
    // Keyed by the edit's name, so comparing with kFirstReading also catches an edit that is
    // missing or one too many.
    std::map<std::string, std::string> Results()
    {
        std::map<std::string, std::string> out;
        for (const auto& r : adchost::CollectResults(*presenter.Form())) out[r.name] = r.value;
        return out;
    }
    // The text may stand anywhere in a status line, but the flag must be equal.
    bool StatusShown(const std::string& text, std::uint8_t flag)
    {
        for (const auto& l : host.StatusLines())
            if (l.text.find(text) != std::string::npos && l.flag == flag) return true;
        return false;
    }

    adchost::PhoneSim sim;
    adchost::SerialLine line;
    adchost::PanelHost host;
    adchost::HeadlessPresenter presenter;
    vcl::Presenter* previous = nullptr;
};

}  // namespace

TEST_F(PanelOverPty, ShowReadAllPullUpAndCloseSendExactlyTheExpectedCommands)
{
    Show();
    EXPECT_EQ(Results(), kFirstReading);
    EXPECT_EQ(sim.Commands(), Concat({OpenSequence(), ReadAllSrv()}));

    // The user types a new IDBAT current and presses Enter: nothing is sent.
    sim.ClearCommands();
    // Changes the text as typing would, then sends Enter through the key handler. A key set to
    // '\0' means that the handler used it up.
    vcl::ControlView& edit = Control("ed_IDBATPullupCurrent");
    EXPECT_EQ(edit.UserTextChanged("12000"), vcl::PresenterStatus::Ok);
    char key = '\r';
    EXPECT_EQ(edit.KeyPress(key), vcl::PresenterStatus::Ok);
    EXPECT_EQ(key, '\0');
    EXPECT_TRUE(sim.Commands().empty());

    // Read All carries the current to the phone, whose answer depends on it.
    sim.Configure([](PhoneModel& m) { m.SetChannelValue("VCHR", std::nullopt); });
    // VCHR now answers without a value, which makes the panel ask for VCHRNOM as well.
    EXPECT_EQ(Control("butReadAll").Click(), vcl::PresenterStatus::Ok);
    auto expected = ReadAllSrv(40000, 40000, 40000, 12000);
    // VCHR is entry 11 of a Read All, so inserting at 12 puts the extra query right behind it and
    // ahead of VCHRUSB.
    expected.insert(expected.begin() + 12, "at@meas:get_adc_log_ch(VCHRNOM, FALSE, 0) ");
    EXPECT_EQ(sim.Commands(), expected);
    // 47000 ohm times 12000 nA is 0.564 V. The first reading's 1880 mV comes from the same
    // resistance at 40000 nA.
    EXPECT_EQ(Text("ed_meas_idbat"), "564");     // 47 kOhm at 12000 nA
    EXPECT_EQ(Text("ed_meas_vchr"), "5000000");  // the nominal charger voltage stands in

    // Cleared so that the record below holds the closing commands alone.
    sim.ClearCommands();
    host.Close(vcl::Application);
    EXPECT_EQ(sim.Commands(), CloseSequence());
    EXPECT_FALSE(host.PanelShown());
    EXPECT_EQ(presenter.Form(), nullptr);

    EXPECT_TRUE(StatusShown("Writing DOZ Command to Target", 1));
    EXPECT_TRUE(
        StatusShown("at@meas:get_adc_log_ch(IDBAT, FALSE,12000): \r\nresult: 564000\r\n\r\nOK\r\n", 1));
}

// Three ways for srv_open to bring no plain OK. A sensor that is already open still counts as open
// and is read with srv_read; after ERROR or +CME ERROR the panel uses start instead.
TEST_F(PanelOverPty, SensorsThatDidNotOpenInSrvModeAreReadInNormalMode)
{
    sim.Configure([](PhoneModel& m) {
        m.SetServiceAnswer(ServiceOp::SrvOpen, "TBAT", ServiceAnswer::AlreadyOpen);
        m.SetServiceAnswer(ServiceOp::SrvOpen, "TRF", ServiceAnswer::Error);
        m.AddFault({"srv_open(IBAT)", FaultKind::CmeError, 4});
    });
    Show();
    auto expected = Concat({OpenSequence(), ReadAllSrv()});
    // Behind the 14 opening commands, the entries 1 and 3 of the Read All are the reads of TRF and
    // IBAT. IBAT is replaced by a start of IHW, not of IBAT itself.
    expected[14 + 1] = "at@utasensor:start(TRF)";
    expected[14 + 3] = "at@utasensor:start(IHW)";
    EXPECT_EQ(sim.Commands(), expected);
    EXPECT_EQ(Text("ed_tbat"), "25");
    EXPECT_EQ(Text("ed_trf"), "31");
    // Differs from the -350 of the first reading because it comes from another sensor, which shows
    // that the other path was taken.
    EXPECT_EQ(Text("ed_ibat"), "412");  // IHW's single shot
    EXPECT_TRUE(StatusShown("Error : Sensor not supported!!!\n", 1));
}

TEST_F(PanelOverPty, ATimeoutIsReportedWithTheHostsErrorTextAndThePassGoesOn)
{
    line.SetTimeout(1000ms);
    // The comma ends the channel's name in the match; without it VCHRUSB and VCHRNOM would be
    // silenced too.
    sim.Configure([](PhoneModel& m) { m.AddFault({"get_adc_log_ch(VCHR,", FaultKind::Silence, 0}); });
    Show();
    EXPECT_TRUE(
        StatusShown("timeout: no final result from the phone within 1000 ms after "
                    "\"at@meas:get_adc_log_ch(VCHR, FALSE, 0) \"",
                    1));
    // The silent VCHR is treated like one without a value: the nominal voltage is asked for and
    // shown in its place.
    EXPECT_EQ(Text("ed_meas_vchr"), "5000000");
    EXPECT_EQ(Text("ed_meas_vchr_usb"), "5010000");  // the next exchange gets its own answer
}

// As it was seen: IDACC answered 1.5 s after it was sent, with a limit of 1.2 s.
// No edit and no status line shows a value for another channel than its own;
// without echo the settling drops the late answer and TBAT, asked next, is read.
TEST_F(PanelOverPty, ALateAnswerIsNeverShownAsAnotherChannelsValue)
{
    for (bool echo : {false, true}) {
        SCOPED_TRACE(echo ? "echo on" : "echo off");
        // Assigning a new model drops the fault and the echo setting of the pass before. The late
        // answer comes 1500 ms after the command, 300 ms past the limit set below.
        sim.Configure([&](PhoneModel& m) {
            m = PhoneModel();
            m.SetEchoCommand(echo ? adchost::EchoCommand::Obey : adchost::EchoCommand::Refuse);
            m.AddFault({"IDACC", FaultKind::Late, 1500});
        });
        line.SetTimeout(1200ms);
        // The return value tells whether the phone took ATE1: true when it obeys, false when it
        // refuses.
        ASSERT_EQ(line.TurnEchoOn(), echo);
        // Status lines pile up over both passes, and the search below must see only those of this
        // one.
        host.ClearStatusLines();
        Show();
        // An edit may be left without a value, but one that shows a number must show its own.
        for (const auto& [edit, value] : Results()) {
            SCOPED_TRACE(edit);
            EXPECT_TRUE(value == kFirstReading.at(edit) || value == "No value received") << value;
        }
        EXPECT_EQ(Text("ed_idacc"), "No value received");
        // With echo on the test makes no claim about TBAT beyond the loop above, which allows its
        // own value or none.
        if (!echo) {
            EXPECT_EQ(Text("ed_meas_tbat"), "400");
        }
        // 1250000 is IDACC's own value, so finding it in any status line means that the late
        // answer was taken for somebody's.
        for (const auto& l : host.StatusLines()) {
            if (l.text.find("1250000") != std::string::npos) ADD_FAILURE() << "shown: " << l.text;
        }
        host.Close(vcl::Application);
        // The late answer must have been written before the line is reopened, or it could land in
        // the next pass. Neither count is reset in this test, so as many answers as commands means
        // that nothing is still due.
        ASSERT_TRUE(sim.WaitForAnswers(sim.Commands().size(), 10s));
        line.Close();
        ASSERT_TRUE(line.Open(sim.DevicePath()));
    }
}

// A phone slower than a tenth of the time limit, late once beyond it: the check of
// the line after the timeout is answered late as well. Neither late answer may land
// in another channel, and the one late answer costs its own channel alone.
TEST_F(PanelOverPty, ASlowPhoneLateOnceLosesThatChannelAlone)
{
    // The lateness adds to the delay: 30 + 240 = 270 ms against a limit of 200, and 60 + 450 = 510
    // ms against 400. Ordinary answers after 30 or 60 ms stay well within the limit.
    struct Case {
        const char* name;
        adchost::EchoCommand echo;
        int delayMs, lateMs, limitMs;
    } cases[] = {
        {"echo refused", adchost::EchoCommand::Refuse, 30, 240, 200},
        {"echo on", adchost::EchoCommand::Obey, 30, 240, 200},
        {"echo on, late by more than the check's old limit", adchost::EchoCommand::Obey, 60, 450, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fault's text names srv_read(TBAT, which occurs once in a Read All, so one answer per
        // pass is late. The opening commands for TBAT do not match.
        sim.Configure([&](PhoneModel& m) {
            m = PhoneModel();
            m.SetEchoCommand(c.echo);
            m.AddFault({"srv_read(TBAT", FaultKind::Late, c.lateMs});
        });
        sim.SetAnswerDelay(std::chrono::milliseconds(c.delayMs));
        line.SetTimeout(std::chrono::milliseconds(c.limitMs));
        // The result is not checked, since the cases include a phone that refuses echo.
        line.TurnEchoOn();
        Show();
        for (const auto& [edit, value] : Results()) {
            SCOPED_TRACE(edit);
            // Stricter than the test before: ed_tbat must be empty and each other edit must hold
            // its own value.
            EXPECT_EQ(value, edit == "ed_tbat" ? "No value received" : kFirstReading.at(edit));
        }
        host.Close(vcl::Application);
        sim.SetAnswerDelay(0ms);
        ASSERT_TRUE(sim.WaitForAnswers(sim.Commands().size(), 10s));
        line.Close();
        ASSERT_TRUE(line.Open(sim.DevicePath()));
    }
}

// TBAT is read just before TRF and keeps its value. The battery voltage, the last command of the
// Read All, shows that the failure lasts to the end of the pass.
TEST_F(PanelOverPty, AfterAHangupEveryExchangeFailsAndTheEditsSaySo)
{
    sim.Configure([](PhoneModel& m) { m.AddFault({"srv_read(TRF", FaultKind::Hangup, 0}); });
    Show();
    EXPECT_EQ(Text("ed_tbat"), "25");
    EXPECT_EQ(Text("ed_trf"), "No value received");
    EXPECT_EQ(Text("ed_meas_vbat"), "No value received");
    EXPECT_TRUE(StatusShown("the phone hung up on " + sim.DevicePath(), 1));
    host.Close(vcl::Application);  // the close sequence fails quietly line by line
    EXPECT_FALSE(host.PanelShown());
}

TEST_F(PanelOverPty, WithoutAnErrorTextFunctionAFailureIsShownInAMessageBox)
{
    // SetUp has already attached the plug-in with the error text function, so it is detached and
    // attached again without it.
    host.Detach();
    ASSERT_TRUE(host.Attach(ADC_MODULE_PATH, line, /*lendErrorText=*/false)) << host.Error();
    line.SetTimeout(1000ms);
    sim.Configure([](PhoneModel& m) { m.AddFault({"srv_open(TRF)", FaultKind::Silence, 0}); });
    Show();
    // Comparing the whole list also checks that the one unanswered command brings exactly one
    // message, with the system's text for the error code.
    EXPECT_EQ(presenter.Messages(), std::vector<std::string>{std::strerror(ETIMEDOUT)});
    EXPECT_FALSE(StatusShown("timeout", 1));
}

// 64 KiB of information lines before the value: the panel still gets the value.
TEST_F(PanelOverPty, AnAnswerLongerThanTheBufferStillGivesItsValue)
{
    sim.Configure([](PhoneModel& m) { m.AddFault({"VBATTYP", FaultKind::LongAnswer, 64 * 1024}); });
    Show();
    EXPECT_EQ(Text("ed_meas_vbat"), "3800000");
    EXPECT_TRUE(StatusShown("at@meas:get_adc_log_ch(VBATTYP, FALSE, 0) : +INFO: line ", 1));
}

TEST_F(PanelOverPty, HeadlessRunGivesTheFourteenResultsWithTheirCaptionsAndUnits)
{
    adchost::HeadlessOutcome outcome = adchost::RunHeadless(host);
    ASSERT_TRUE(outcome.ok) << outcome.error;
    EXPECT_EQ(outcome.caption, "Rar ODA - Version: 1.7.2.0");
    ASSERT_EQ(outcome.results.size(), 14u);
    // Showing the panel reads every channel once: that is the run's one Read All.
    EXPECT_EQ(sim.Commands(), Concat({OpenSequence(), ReadAllSrv(), CloseSequence()}));
    const adchost::PanelResult& first = outcome.results.front();
    EXPECT_EQ(first.group, "Battery");
    EXPECT_EQ(first.column, "Measurements at ADC PIN");
    EXPECT_EQ(first.caption, "Battery ID BSI");
    EXPECT_EQ(first.value, "1880");
    EXPECT_EQ(first.unit, "[mV]");
    std::string table = adchost::FormatResults(outcome.results);
    EXPECT_NE(table.find("Chip Temperature"), std::string::npos) << table;
    EXPECT_NE(table.find("[\xC2\xB0"
                         "C]"),
              std::string::npos)
        << table;
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 16) << table;
}

namespace {

using HostRun = adchosttest::ProgramRun;

// What the program writes: both outputs, or its error output alone.
HostRun RunHost(const std::string& args, const std::string& exe = HOST_EXE, bool errorsOnly = false)
{
    using adchosttest::Streams;
    return adchosttest::Run(adchosttest::Words(exe + " " + args),
                            errorsOnly ? Streams::ErrorsOnly : Streams::Both);
}

}  // namespace

// No --port is given and the run still succeeds, with the same 47000 that the default phone gives
// in kFirstReading.
TEST(PanelHostProgram, HeadlessPrintsTheResultsTable)
{
    HostRun r = RunHost("--headless");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Panel: Rar ODA - Version: 1.7.2.0"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Battery ID resistance"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("47000"), std::string::npos) << r.out;
}

TEST(PanelHostProgram, TalksToThePhoneOnTheGivenPort)
{
    adchost::PhoneSim phone;
    ASSERT_TRUE(adchosttest::Started(phone));
    phone.Configure([](PhoneModel& m) { m.SetSensorValue("TBBIC", 57); });
    HostRun r = RunHost("--headless --baud 9600 --timeout 2000 --port " + phone.DevicePath());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Chip Temperature            57  [\xC2\xB0"
                         "C]"),
              std::string::npos)
        << r.out;
    // Echo is turned on, and checked with the marker, before the panel is shown.
    std::vector<std::string> sent = phone.Commands();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_TRUE(sent[1].starts_with("AT+ADCSYNC=")) << sent[1];
    sent.erase(sent.begin() + 1);
    EXPECT_EQ(sent, Concat({{"ATE1"}, OpenSequence(), ReadAllSrv(), CloseSequence()}));
}

TEST(PanelHostProgram, AFailedExchangeIsToldAtOnceAndInTheExitStatus)
{
    adchost::PhoneSim phone;
    ASSERT_TRUE(adchosttest::Started(phone));
    phone.Configure([](PhoneModel& m) {
        m.AddFault({"srv_open(TRF)", FaultKind::Silence, 0});
        m.AddFault({"srv_open(TBAT)", FaultKind::CmeError, 3});  // an answer, not a failure
    });
    HostRun r = RunHost("--headless --timeout 2000 --port " + phone.DevicePath());
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("adc-panel-host: timeout: no final result from the phone within 2000 ms after "
                         "\"at@utasensor:srv_open(TRF)\"\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Chip Temperature"), std::string::npos) << r.out;  // the table all the same
    EXPECT_NE(r.out.find("adc-panel-host: 1 of 42 exchanges with the phone failed"), std::string::npos)
        << r.out;
}

TEST(PanelHostProgram, RefusesWhatItCannotUse)
{
    struct Case {
        const char* args;
        int status;
        const char* says;
    } cases[] = {
        {"--headless --plugin /nonexistent/ADC.so", 1, "/nonexistent/ADC.so"},
        {"--headless --plugin /tmp", 1,
         "cannot load the panel plug-in /tmp: it is a folder, not a plug-in file"},
        {"--headless --plugin /dev/null", 1, "/dev/null: it is no regular file"},
        {"--headless --port /dev/null", 1, "no serial line"},
        {"--headless --port /nonexistent/ttyUSB9", 1, "cannot open /nonexistent/ttyUSB9: No such file"},
        {"--headless --timeout soon", 2, "--timeout needs milliseconds"},
        {"--headless --baud 7", 2, "baud"},
        {"--frobnicate", 2, "unknown option"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        HostRun r = RunHost(c.args);
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }
}

TEST(PanelHostProgram, RefusesACutPluginInsteadOfDyingInTheLoader)
{
    adctesting::ScratchFolder dir("adc-cut");
    ASSERT_TRUE(dir.Made()) << dir.Error();
    const std::filesystem::path cut = dir / "ADC.so";
    std::filesystem::copy_file(ADC_MODULE_PATH, cut);
    // Keeps the first twentieth, so the beginning of the module is intact and only its rest is
    // missing. The cut is made in a copy; the module the other tests load stays whole.
    std::filesystem::resize_file(cut, std::filesystem::file_size(cut) / 20);
    HostRun r = RunHost("--headless --plugin " + cut.string());
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(
        r.out.find("adc-panel-host: cannot load the panel plug-in " + cut.string() + ": it is cut short"),
        std::string::npos)
        << r.out;
}

TEST(PanelHostProgram, SaysSoWhenNoPluginLiesBesideIt)
{
    adctesting::ScratchFolder dir("adc-host");
    ASSERT_TRUE(dir.Made()) << dir.Error();
    // The program is copied alone into an empty folder, since it looks for ADC.so next to itself
    // and the built one may have the plug-in there.
    const std::filesystem::path exe = dir / "adc-panel-host";
    std::filesystem::copy_file(HOST_EXE, exe);
    std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
    HostRun r = RunHost("--headless", exe.string());
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find((dir / "ADC.so").string() + " is missing"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("--plugin PATH"), std::string::npos) << r.out;
}

TEST(PanelHostProgram, VerboseShowsEachStatusLineAsItComes)
{
    adchost::PhoneSim phone;
    ASSERT_TRUE(adchosttest::Started(phone));
    phone.Configure([](PhoneModel& m) { m.AddFault({"srv_open(TRF)", FaultKind::Silence, 0}); });
    adchosttest::Program host;
    // The long limit keeps the host waiting on the silent command while its output is read, so
    // lines held in a buffer until the end would not arrive in time.
    ASSERT_TRUE(
        host.Start({HOST_EXE, "--headless", "--verbose", "--timeout", "30000", "--port", phone.DevicePath()},
                   adchosttest::Streams::OutOnly));
    FILE* lines = host.Output();

    // The lines before the unanswered command are out while the host still waits for it.
    const std::vector<std::string> expected = {
        "    Writing DOZ Command to Target\n", "    at@utasensor:srv_open(TBAT)\n", "    OK\n",
        "    Writing DOZ Command to Target\n", "    at@utasensor:srv_open(TRF)\n"};
    std::vector<std::string> got;
    // The loop ends at the expected number of lines: one more fgets would block until the host
    // gives up on the command.
    char buf[512];
    while (got.size() < expected.size() && fgets(buf, sizeof buf, lines) != nullptr) got.push_back(buf);
    EXPECT_EQ(got, expected);
    // The last line is shown just before its command is sent: wait for that one
    // (behind ATE1 and AT, which turned echo on).
    EXPECT_TRUE(phone.WaitForCommands(4, 20s));
    // The four are ATE1, AT, srv_open(TBAT) and srv_open(TRF); a fifth would mean that the host
    // had not waited.
    EXPECT_EQ(phone.Commands().size(), 4u)
        << "the host went past the unanswered command before its lines were out";

    // Ends the host now instead of sitting out the rest of its 30 seconds.
    host.Stop(SIGTERM);
}

// The answer "\r\nsrv_read: 25\r\n\r\nOK\r\n" has four line ends, and each is shown as the same
// three-byte symbol between blanks, so the whole exchange stays on one line of output.
TEST(PanelHostProgram, VerboseLinesAreOneLineEach)
{
    HostRun r = RunHost("--headless --verbose");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
    EXPECT_NE(r.out.find("\n    at@utasensor:srv_read(TBAT, TRUE):  \xE2\x8F\x8E srv_read: 25 \xE2\x8F\x8E  "
                         "\xE2\x8F\x8E OK "
                         "\xE2\x8F\x8E\n"),
              std::string::npos)
        << r.out;
}

namespace {

// Counts matches that do not overlap, as the search goes on behind the one just found. The part
// must not be empty, or the position would never advance.
std::size_t Occurrences(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

}  // namespace

// Queries that bring no value make the run fail, saying how many channels got one
// and which did not.
TEST(PanelHostProgram, ChannelsWithoutAValueAreCountedAndTheRunFails)
{
    struct Case {
        const char* phone;
        std::function<void(PhoneModel&)> setUp;
        const char* says;  // on the error output
    } cases[] = {
        {"answers +CME ERROR to every query",
         [](PhoneModel& m) {
             // The three texts cover the queries in both reading modes, while opening and closing
             // the sensors is answered as usual.
             for (const char* query : {"srv_read", "start(", "get_adc_log_ch"})
                 m.AddFault({query, FaultKind::CmeError, 100});
         },
         "adc-panel-host: 0 of 14 channels got a value; none for Battery ID BSI (Measurements at ADC PIN), "},
        {"answers OK without a number to every query",
         [](PhoneModel& m) {
             for (const std::string& s : PhoneModel::Sensors()) m.SetSensorValue(s, std::nullopt);
             for (const std::string& c : PhoneModel::Channels()) m.SetChannelValue(c, std::nullopt);
         },
         "adc-panel-host: 0 of 14 channels got a value; "},
        {"has no battery voltage at the ADC pin",
         [](PhoneModel& m) { m.SetChannelValue("VBATTYP", std::nullopt); },
         "adc-panel-host: 13 of 14 channels got a value; none for  Battery Voltage (Measurements at ADC "
         "PIN)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phone);
        adchost::PhoneSim phone;
        ASSERT_TRUE(adchosttest::Started(phone));
        phone.Configure(c.setUp);
        const std::string args = "--headless --timeout 2000 --port " + phone.DevicePath();
        // Only the error output is captured, which checks that the message goes there and not into
        // the results table.
        HostRun errors = RunHost(args, HOST_EXE, true);
        EXPECT_EQ(errors.status, 1) << errors.out;
        EXPECT_NE(errors.out.find(c.says), std::string::npos) << errors.out;
        // An error or an empty answer is still an answer, so the exit status 1 must come from the
        // channels without a value.
        EXPECT_EQ(errors.out.find("exchanges with the phone failed"), std::string::npos)
            << "every exchange was answered: " << errors.out;
    }
    // The counterpart: with a value for each channel the count is still printed, and the status is
    // 0.
    HostRun fine = RunHost("--headless");
    EXPECT_EQ(fine.status, 0) << fine.out;
    EXPECT_NE(fine.out.find("\n14 of 14 channels got a value\n"), std::string::npos) << fine.out;
}

// A phone that hangs up, or stops answering, is told once, not once per exchange;
// one that never answers is checked once with a bare AT after its first silence.
TEST(PanelHostProgram, APhoneThatIsGoneIsToldOnce)
{
    {
        adchost::PhoneSim phone;
        ASSERT_TRUE(adchosttest::Started(phone));
        phone.Configure([](PhoneModel& m) { m.AddFault({"srv_open(IDBAT)", FaultKind::Hangup, 0}); });
        HostRun r = RunHost("--headless --timeout 2000 --port " + phone.DevicePath(), HOST_EXE, true);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_EQ(Occurrences(r.out, "the phone hung up on " + phone.DevicePath()), 1u) << r.out;
        EXPECT_NE(r.out.find("exchanges with the phone failed"), std::string::npos) << r.out;
    }
    {
        adchost::PhoneSim phone;
        ASSERT_TRUE(adchosttest::Started(phone));
        phone.Configure([](PhoneModel& m) { m.AddFault({"", FaultKind::Silence, 0}); });
        HostRun r = RunHost("--headless --timeout 300 --port " + phone.DevicePath(), HOST_EXE, true);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_EQ(Occurrences(r.out, "the phone is not answering"), 1u) << r.out;
        EXPECT_NE(r.out.find("0 of 14 channels got a value"), std::string::npos) << r.out;
        // ATE1 and the marker went unanswered; after that only checks of the line
        // reached the phone.
        const std::vector<std::string> sent = phone.Commands();
        ASSERT_GE(sent.size(), 2u);
        EXPECT_EQ(sent[0], "ATE1");
        EXPECT_TRUE(sent[1].starts_with("AT+ADCSYNC=")) << sent[1];
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "AT"), static_cast<long>(sent.size() - 2));
    }
}

// A signal that ends the host while it waits for the phone (Ctrl-C, the quit key,
// SIGTERM, SIGHUP): the line's settings are put back, and the signal ends the
// program as it would have.
TEST(PanelHostProgram, ASignalDuringAnExchangePutsTheLineBack)
{
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signal));
        // A line of our own in the cooked mode every new terminal starts in, whose
        // phone takes the first command and never answers.
        adchosttest::Pty pty;
        // The test reads the master side itself; a PhoneSim would answer, and the host would not
        // stay in its first exchange.
        ASSERT_TRUE(pty.Made());
        const int master = pty.Master();
        const std::string& path = pty.Path();
        // A second descriptor on the host's side of the line, used to read the settings before,
        // during and after the run. O_NOCTTY keeps the line from becoming the test's controlling
        // terminal.
        int probe = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(probe, 0);
        termios before{};
        ASSERT_EQ(tcgetattr(probe, &before), 0);

        adchosttest::Program host;
        ASSERT_TRUE(host.Start({HOST_EXE, "--headless", "--timeout", "60000", "--port", path},
                               adchosttest::Streams::Both, signal));

        // The host has set the line up and is waiting for the answer to its first command.
        std::string got;
        char buf[64];
        // CR ends the command, so once it is read the host has set up the line and begun to wait.
        // A read that fails or finds the end leaves the loop, and the comparison below then
        // reports what is missing.
        while (got.find('\r') == std::string::npos) {
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
        }
        EXPECT_EQ(got, "ATE1\r");
        termios during{};
        ASSERT_EQ(tcgetattr(probe, &during), 0);
        EXPECT_FALSE(during.c_lflag & ICANON) << "the line is raw while in use";

        const int status = host.Stop(signal).waitStatus;
        // The program must die of the signal itself. One that caught it, tidied up and returned an
        // exit status would not pass.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
        termios after{};
        ASSERT_EQ(tcgetattr(probe, &after), 0);
        adchosttest::ExpectSettingsAsFound(after, before);
        close(probe);
    }
}

// Without echo, an answer late beyond the settling time is not waited for: the
// check of the line behind it goes unanswered and TBAT, asked next, gets no value;
// a settling time given long enough drops the late answer, and TBAT is read.
TEST(PanelHostProgram, TheSettlingTimeGivenIsTheOneUsed)
{
    // The answer comes about 1000 ms after IDACC is sent, some 700 ms past the 300 ms limit. A
    // settling time of 1500 ms covers that.
    struct Case {
        const char* settle;
        const char* tbat;
    } cases[] = {{"", "No value received"}, {"--settle 1500", "400"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settle);
        adchost::PhoneSim phone;
        ASSERT_TRUE(adchosttest::Started(phone));
        // Echo is refused so that the host has only the settling time to tell a late answer from
        // the next one. TBAT is the channel asked right after IDACC.
        phone.Configure([](PhoneModel& m) {
            m.SetEchoCommand(adchost::EchoCommand::Refuse);
            m.AddFault({"IDACC", FaultKind::Late, 1000});
        });
        HostRun r =
            RunHost(std::string("--headless --timeout 300 ") + c.settle + " --port " + phone.DevicePath());
        // The column is part of the search because TBAT has a second row with its converted value.
        // Without a match the substr below would throw, hence the ASSERT.
        const auto at = r.out.find("Measurements at ADC PIN           TBAT ");
        ASSERT_NE(at, std::string::npos) << r.out;
        // Cut at the end of the line, so that the same value in another row cannot satisfy the
        // check.
        const std::string row = r.out.substr(at, r.out.find('\n', at) - at);
        EXPECT_NE(row.find(std::string(" ") + c.tbat + "  [mV]"), std::string::npos) << r.out;
    }
}

// Two hosts on one line would take each other's answers: the second is refused,
// naming the first, and the first goes on as if it were alone.
TEST(PanelHostProgram, ASecondHostOnTheLineIsRefusedAndTheFirstGoesOn)
{
    adchost::PhoneSim phone;
    ASSERT_TRUE(adchosttest::Started(phone));
    adchosttest::Program first;
    ASSERT_TRUE(first.Start({HOST_EXE, "--headless", "--timeout", "60000", "--port", phone.DevicePath()},
                            adchosttest::Streams::Both));
    // The first host has the line and waits for the phone's answer meanwhile.
    ASSERT_TRUE(phone.WaitForCommands(8, 60s));
    phone.Hold(true);
    HostRun second = RunHost("--headless --timeout 5000 --port " + phone.DevicePath());
    phone.Hold(false);
    EXPECT_EQ(second.status, 1) << second.out;
    // Named as the system names it (under a checker, the checker's name), with its pid.
    EXPECT_NE(second.out.find("adc-panel-host: " + phone.DevicePath() + " is in use by "), std::string::npos)
        << second.out;
    EXPECT_NE(
        second.out.find(" (pid " + std::to_string(first.Pid()) + "): one program at a time talks to a phone"),
        std::string::npos)
        << second.out;
    HostRun run = first.Finish();
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("14 of 14 channels got a value"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("hung up"), std::string::npos) << run.out;
}

namespace {

// The results table of a headless run, from its heading to the blank line behind it.
std::string ResultsTable(const std::string& out)
{
    const auto from = out.find("Group ");
    if (from == std::string::npos) return {};
    return out.substr(from, out.find("\n\n", from) - from);
}

}  // namespace

// As it was seen: a host ended while the phone still answers its slow command
// (10 ms an answer, that one 0.8 s), and a second host opens the line at once. The
// old answer's final line must not be taken for the new host's ATE1, nor any
// answer for the command after its own: the second host shows what a host alone
// shows.
TEST(PanelHostProgram, AHostStartedWhileThePhoneStillAnswersItsPredecessorGetsEveryValueRight)
{
    const auto slowPhone = [](adchost::PhoneSim& phone) {
        phone.SetAnswerDelay(10ms);
        phone.Configure([](PhoneModel& m) { m.AddFault({"srv_read(TBAT", FaultKind::Late, 800}); });
    };
    adchost::PhoneSim alone;
    ASSERT_TRUE(adchosttest::Started(alone));
    slowPhone(alone);
    const std::string truth = ResultsTable(RunHost("--headless --port " + alone.DevicePath()).out);
    ASSERT_NE(truth.find("47000"), std::string::npos) << truth;

    for (int signal : {SIGTERM, SIGINT, SIGKILL}) {
        SCOPED_TRACE(strsignal(signal));
        adchost::PhoneSim phone;
        ASSERT_TRUE(adchosttest::Started(phone));
        slowPhone(phone);
        adchosttest::Program first;
        ASSERT_TRUE(first.Start({HOST_EXE, "--headless", "--port", phone.DevicePath()},
                                adchosttest::Streams::Both, signal));
        // The first host's TBAT read is taken up (behind ATE1, the marker and the
        // fourteen open commands): its answer is 0.8 s away.
        ASSERT_TRUE(phone.WaitForCommands(17, 30s));
        ASSERT_EQ(phone.Commands().at(16), "at@utasensor:srv_read(TBAT, TRUE)");
        const int ended = first.Stop(signal).waitStatus;
        EXPECT_TRUE(WIFSIGNALED(ended) && WTERMSIG(ended) == signal) << "status " << ended;

        HostRun second = RunHost("--headless --port " + phone.DevicePath());
        EXPECT_EQ(second.status, 0) << second.out;
        EXPECT_EQ(ResultsTable(second.out), truth) << second.out;
    }
}

// A phone that answers the line's own commands (ATE1, the marker, the bare AT) and
// none of the panel's: three exchanges in a row fail, the rest of what the panel
// was doing is given up at once, with one message, and so again when it closes.
TEST(PanelHostProgram, AfterThreeFailedExchangesInARowTheRestIsGivenUp)
{
    adchost::PhoneSim phone;
    ASSERT_TRUE(adchosttest::Started(phone));
    phone.Configure([](PhoneModel& m) { m.AddFault({"@", FaultKind::Silence, 0}); });
    HostRun r = RunHost("--headless --verbose --timeout 300 --port " + phone.DevicePath());
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(
        Occurrences(r.out, "[host] 3 exchanges in a row failed: the panel's further commands are given up"),
        2u)
        << r.out;
    // What the host waits for meanwhile is told as it waits.
    EXPECT_NE(
        r.out.find("[host] the phone still owes the answer to \"at@utasensor:srv_open(TBAT)\": waiting up to "
                   "600 ms before \"at@utasensor:srv_open(TRF)\""),
        std::string::npos)
        << r.out;
    EXPECT_NE(
        r.out.find(
            "given up: \"at@utasensor:srv_open(IBAT)\" was not sent, after 3 failed exchanges in a row"),
        std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(" more commands were given up, unsent"), std::string::npos) << r.out;
    const std::vector<std::string> sent = phone.Commands();
    const auto panelCommands = std::count_if(
        sent.begin(), sent.end(), [](const std::string& c) { return c.find('@') != std::string::npos; });
    // Three at most in the show, three in the close; the rest never sent.
    EXPECT_LE(panelCommands, 6) << r.out;
}

// A phone of the real world, as phone-sim plays it: unsolicited lines everywhere in
// the answers, line ends apart and in other forms, and a reset that loses the echo
// halfway through Read All. Every value shown is the phone's; the unsolicited lines
// are status lines of the host's; only the reading the reset fell on may be lost.
TEST(PanelHostProgram, APhoneOfTheRealWorldGetsEveryValueRightAndItsLinesShown)
{
    adchost::PhoneSim alone;
    ASSERT_TRUE(adchosttest::Started(alone));
    const std::string truth = ResultsTable(RunHost("--headless --port " + alone.DevicePath()).out);

    // From 0: ATE1, the marker, the fourteen open commands, then Read All from 16.
    adchost::PhoneSchedule schedule;
    std::string error;
    ASSERT_TRUE(
        adchost::ParsePhoneSchedule("0 split=20\n"
                                    "3 urc=before,end\n"
                                    "16 urc=echo,value\n"
                                    "17 ends=lf urc=value\n"
                                    "18 urc=value split=5\n"
                                    "19 ends=lfcr urc=echo\n"
                                    "22 reset\n"
                                    "24 ends=cr urc=end\n",
                                    schedule, error))
        << error;
    adchost::PhoneSim phone;
    ASSERT_TRUE(adchosttest::Started(phone));
    phone.SetSchedule(schedule);
    HostRun r = RunHost("--headless --verbose --timeout 2000 --port " + phone.DevicePath());
    const std::string table = ResultsTable(r.out);
    ASSERT_FALSE(table.empty()) << r.out;
    // Row by row (the columns' widths aside): the phone's value, or none where the reset fell.
    auto words = [](const std::string& row) {
        std::istringstream in(row);
        std::string out;
        for (std::string w; in >> w;) out += w + " ";
        return out;
    };
    std::istringstream got(table), want(truth);
    int lost = 0;
    for (std::string g, w; std::getline(got, g) && std::getline(want, w);) {
        if (g.starts_with("---") || words(g) == words(w)) continue;
        EXPECT_NE(g.find("No value received"), std::string::npos) << g << "\n" << r.out;
        ++lost;
    }
    EXPECT_LE(lost, 1) << r.out;
    for (std::size_t n : {3u, 16u, 17u, 18u, 19u, 24u})
        EXPECT_NE(r.out.find(std::string("[host] unsolicited: ") + adchost::UnsolicitedLineFor(n)),
                  std::string::npos)
            << n << "\n"
            << r.out;
    EXPECT_NE(r.out.find("[host] the phone answered without its echo: asking it to echo again (ATE1)"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("[host] the phone echoes again"), std::string::npos) << r.out;
}
