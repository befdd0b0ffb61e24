// The real plug-in behind the real host transport, over a pseudo-terminal to the
// phone simulator: what the phone receives and what the panel shows.

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Application.h"
#include "HeadlessPresenter.h"
#include "HeadlessRun.h"
#include "PanelHost.h"
#include "PanelResults.h"
#include "PhoneSim.h"
#include "SerialLine.h"

extern char** environ;

using namespace std::chrono_literals;
using adchost::FaultKind;
using adchost::PhoneModel;
using adchost::ServiceAnswer;
using adchost::ServiceOp;

namespace {

const char* const kSensors[] = {"TBAT", "TRF", "IDBAT", "IBAT", "IHW", "VSYS_TYP", "TBBIC"};

std::vector<std::string> Sequence(const char* op)
{
    std::vector<std::string> out;
    for (const char* s : kSensors) out.push_back(std::string("at@utasensor:") + op + "(" + s + ")");
    return out;
}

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

class PanelOverPty : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.Start()) << sim.Error();
        ASSERT_TRUE(line.Open(sim.DevicePath())) << line.Error();
        line.SetTimeout(3000ms);
        ASSERT_TRUE(host.Attach(ADC_MODULE_PATH, line)) << host.Error();
        ASSERT_TRUE(host.CanRun());
        previous = vcl::Application->GetPresenter();
        vcl::Application->SetPresenter(&presenter);
    }
    void TearDown() override
    {
        host.Detach();
        vcl::Application->SetPresenter(previous);
    }

    void Show()
    {
        host.Show(vcl::Application);
        ASSERT_NE(presenter.Form(), nullptr);
    }
    vcl::ControlView& Control(const char* name)
    {
        vcl::ControlView* c = adchost::FindControl(*presenter.Form(), name);
        EXPECT_NE(c, nullptr) << name;
        return *c;
    }
    std::string Text(const char* name) { return Control(name).TextProperty(vcl::Property::Text); }
    std::map<std::string, std::string> Results()
    {
        std::map<std::string, std::string> out;
        for (const auto& r : adchost::CollectResults(*presenter.Form())) out[r.name] = r.value;
        return out;
    }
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
    const std::map<std::string, std::string> first = {
        {"ed_meas_idbat", "1880"},
        {"ed_meas_tbat", "400"},
        {"ed_meas_vchr", "4950000"},
        {"ed_meas_vbat", "3800000"},
        {"ed_meas_vchr_usb", "5010000"},
        {"ed_idbat", "47000"},
        {"ed_tbat", "25"},
        {"ed_ibat", "-350"},
        {"ed_vbat", "3800"},
        {"ed_meas_trf", "880"},
        {"ed_idpcb", "600"},
        {"ed_idacc", "1250000"},
        {"ed_trf", "31"},
        {"ed_tbbic", "42"},
    };
    EXPECT_EQ(Results(), first);
    EXPECT_EQ(sim.Commands(), Concat({OpenSequence(), ReadAllSrv()}));

    // The user types a new IDBAT current and presses Enter: nothing is sent.
    sim.ClearCommands();
    vcl::ControlView& edit = Control("ed_IDBATPullupCurrent");
    EXPECT_EQ(edit.UserTextChanged("12000"), vcl::PresenterStatus::Ok);
    char key = '\r';
    EXPECT_EQ(edit.KeyPress(key), vcl::PresenterStatus::Ok);
    EXPECT_EQ(key, '\0');
    EXPECT_TRUE(sim.Commands().empty());

    // Read All carries the current to the phone, whose answer depends on it.
    sim.Configure([](PhoneModel& m) { m.SetChannelValue("VCHR", std::nullopt); });
    EXPECT_EQ(Control("butReadAll").Click(), vcl::PresenterStatus::Ok);
    auto expected = ReadAllSrv(40000, 40000, 40000, 12000);
    expected.insert(expected.begin() + 12, "at@meas:get_adc_log_ch(VCHRNOM, FALSE, 0) ");
    EXPECT_EQ(sim.Commands(), expected);
    EXPECT_EQ(Text("ed_meas_idbat"), "564");     // 47 kOhm at 12000 nA
    EXPECT_EQ(Text("ed_meas_vchr"), "5000000");  // the nominal charger voltage stands in

    sim.ClearCommands();
    host.Close(vcl::Application);
    EXPECT_EQ(sim.Commands(), CloseSequence());
    EXPECT_FALSE(host.PanelShown());
    EXPECT_EQ(presenter.Form(), nullptr);

    EXPECT_TRUE(StatusShown("Writing DOZ Command to Target", 1));
    EXPECT_TRUE(
        StatusShown("at@meas:get_adc_log_ch(IDBAT, FALSE,12000): \r\nresult: 564000\r\n\r\nOK\r\n", 1));
}

TEST_F(PanelOverPty, SensorsThatDidNotOpenInSrvModeAreReadInNormalMode)
{
    sim.Configure([](PhoneModel& m) {
        m.SetServiceAnswer(ServiceOp::SrvOpen, "TBAT", ServiceAnswer::AlreadyOpen);
        m.SetServiceAnswer(ServiceOp::SrvOpen, "TRF", ServiceAnswer::Error);
        m.AddFault({"srv_open(IBAT)", FaultKind::CmeError, 4});
    });
    Show();
    auto expected = Concat({OpenSequence(), ReadAllSrv()});
    expected[14 + 1] = "at@utasensor:start(TRF)";
    expected[14 + 3] = "at@utasensor:start(IHW)";
    EXPECT_EQ(sim.Commands(), expected);
    EXPECT_EQ(Text("ed_tbat"), "25");
    EXPECT_EQ(Text("ed_trf"), "31");
    EXPECT_EQ(Text("ed_ibat"), "412");  // IHW's single shot
    EXPECT_TRUE(StatusShown("Error : Sensor not supported!!!\n", 1));
}

TEST_F(PanelOverPty, ATimeoutIsReportedWithTheHostsErrorTextAndThePassGoesOn)
{
    line.SetTimeout(1000ms);
    sim.Configure([](PhoneModel& m) { m.AddFault({"get_adc_log_ch(VCHR,", FaultKind::Silence, 0}); });
    Show();
    EXPECT_TRUE(
        StatusShown("timeout: no final result from the phone within 1000 ms after "
                    "\"at@meas:get_adc_log_ch(VCHR, FALSE, 0) \"",
                    1));
    EXPECT_EQ(Text("ed_meas_vchr"), "5000000");
    EXPECT_EQ(Text("ed_meas_vchr_usb"), "5010000");  // the next exchange gets its own answer
}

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
    host.Detach();
    ASSERT_TRUE(host.Attach(ADC_MODULE_PATH, line, /*lendErrorText=*/false)) << host.Error();
    line.SetTimeout(1000ms);
    sim.Configure([](PhoneModel& m) { m.AddFault({"srv_open(TRF)", FaultKind::Silence, 0}); });
    Show();
    EXPECT_EQ(presenter.Messages(), std::vector<std::string>{std::strerror(ETIMEDOUT)});
    EXPECT_FALSE(StatusShown("timeout", 1));
}

TEST_F(PanelOverPty, AnAnswerLongerThanTheBufferReachesThePanelTruncated)
{
    sim.Configure([](PhoneModel& m) { m.AddFault({"VBATTYP", FaultKind::LongAnswer, 2000}); });
    Show();
    // The answer's end, with its OK, did not fit: the panel refuses it.
    EXPECT_EQ(Text("ed_meas_vbat"), "No value received");
    EXPECT_TRUE(StatusShown("at@meas:get_adc_log_ch(VBATTYP, FALSE, 0)  Failed data:\r\n+INFO: line 0", 1));
}

TEST_F(PanelOverPty, HeadlessRunGivesTheFourteenResultsWithTheirCaptionsAndUnits)
{
    adchost::HeadlessOutcome outcome = adchost::RunHeadless(host);
    ASSERT_TRUE(outcome.ok) << outcome.error;
    EXPECT_EQ(outcome.caption, "Rar ODA - Version: 1.7.2.0");
    ASSERT_EQ(outcome.results.size(), 14u);
    EXPECT_EQ(sim.Commands(), Concat({OpenSequence(), ReadAllSrv(), ReadAllSrv(), CloseSequence()}));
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

struct HostRun {
    int status = -1;
    std::string out;
};

HostRun RunHost(const std::string& args, const std::string& exe = HOST_EXE)
{
    HostRun r;
    std::string command = exe + " " + args + " 2>&1";
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return r;
    char buf[512];
    while (fgets(buf, sizeof buf, p) != nullptr) r.out += buf;
    int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace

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
    ASSERT_TRUE(phone.Start()) << phone.Error();
    phone.Configure([](PhoneModel& m) { m.SetSensorValue("TBBIC", 57); });
    HostRun r = RunHost("--headless --baud 9600 --timeout 2000 --port " + phone.DevicePath());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Chip Temperature            57  [\xC2\xB0"
                         "C]"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(phone.Commands(), Concat({OpenSequence(), ReadAllSrv(), ReadAllSrv(), CloseSequence()}));
}

TEST(PanelHostProgram, AFailedExchangeIsToldAtOnceAndInTheExitStatus)
{
    adchost::PhoneSim phone;
    ASSERT_TRUE(phone.Start()) << phone.Error();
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
    EXPECT_NE(r.out.find("adc-panel-host: 1 of 56 exchanges with the phone failed"), std::string::npos)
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

TEST(PanelHostProgram, SaysSoWhenNoPluginLiesBesideIt)
{
    char dir[] = "/tmp/adc-host-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::filesystem::path exe = std::filesystem::path(dir) / "adc-panel-host";
    std::filesystem::copy_file(HOST_EXE, exe);
    std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
    HostRun r = RunHost("--headless", exe.string());
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(std::string(dir) + "/ADC.so is missing"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("--plugin PATH"), std::string::npos) << r.out;
    std::filesystem::remove_all(dir);
}

TEST(PanelHostProgram, VerboseShowsEachStatusLineAsItComes)
{
    adchost::PhoneSim phone;
    ASSERT_TRUE(phone.Start()) << phone.Error();
    phone.Configure([](PhoneModel& m) { m.AddFault({"srv_open(TRF)", FaultKind::Silence, 0}); });
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string args[] = {HOST_EXE, "--headless", "--verbose",       "--timeout",
                          "30000",  "--port",     phone.DevicePath()};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(),
                    args[4].data(), args[5].data(), args[6].data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, HOST_EXE, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    FILE* lines = fdopen(out[0], "r");
    ASSERT_NE(lines, nullptr);

    // The lines before the unanswered command are out while the host still waits for it.
    const std::vector<std::string> expected = {
        "    Writing DOZ Command to Target\n", "    at@utasensor:srv_open(TBAT)\n", "    OK\n",
        "    Writing DOZ Command to Target\n", "    at@utasensor:srv_open(TRF)\n"};
    std::vector<std::string> got;
    char buf[512];
    while (got.size() < expected.size() && fgets(buf, sizeof buf, lines) != nullptr) got.push_back(buf);
    EXPECT_EQ(got, expected);
    // The last line is shown just before its command is sent: wait for that one.
    EXPECT_TRUE(phone.WaitForCommands(2, 20s));
    EXPECT_EQ(phone.Commands().size(), 2u)
        << "the host went past the unanswered command before its lines were out";

    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    fclose(lines);
}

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
