/*
 * Builds the ADC panel, binds its controls and issues the commands for opening, closing and
 * reading the sensors. The constructor sets loaded_, and the methods that send commands or take
 * Enter do nothing while it is false. OpenSensors records the SrvOpen flags, which butReadAllClick
 * later uses to choose a command for each sensor. The key handlers store the pull-up currents that
 * QueryResistive writes into its queries. Live panels form a chain starting at livePanels, so that
 * DestroyAll can reach them.
 */
#include "AdcForm.h"

#include "SensorChannel.h"
#include "SysUtils.h"

namespace {

// Head of a doubly linked list, newest panel first. The constructor puts a panel in front and the
// destructor takes it out.
TFADC* livePanels = nullptr;

constexpr char kEnter = '\r';
constexpr const char* kInvalidInput = "Invalid input";
constexpr const char* kInvalidPullup = "Invalid Pullup Current";

}  // namespace

// When LoadFromLayout or BindControls returns false, the panel still exists and still joins the
// chain, but loaded_ stays false. BindControls is skipped after a failed load, so the load's own
// entry in layoutError_ is kept.
TFADC::TFADC(vcl::TComponent* owner) : TForm(owner)
{
    RegisterHandler("butReadAllClick", vcl::TNotifyEvent([this](vcl::TObject* s) { butReadAllClick(s); }));
    RegisterHandler("ed_TBATPullupCurrentKeyPress", vcl::TKeyPressEvent([this](vcl::TObject* s, char& k) {
                        ed_TBATPullupCurrentKeyPress(s, k);
                    }));
    RegisterHandler("ed_TRFPullupCurrentKeyPress", vcl::TKeyPressEvent([this](vcl::TObject* s, char& k) {
                        ed_TRFPullupCurrentKeyPress(s, k);
                    }));
    RegisterHandler("ed_IDPCBPullupCurrentKeyPress", vcl::TKeyPressEvent([this](vcl::TObject* s, char& k) {
                        ed_IDPCBPullupCurrentKeyPress(s, k);
                    }));
    RegisterHandler("ed_IDBATPullupCurrentKeyPress", vcl::TKeyPressEvent([this](vcl::TObject* s, char& k) {
                        ed_IDBATPullupCurrentKeyPress(s, k);
                    }));

    loaded_ = LoadFromLayout(reinterpret_cast<const char*>(adcpanel::AdcFormLayout), "TFADC", layoutError_) &&
              BindControls();
    if (loaded_) {
        // Reached only when BindControls found every control, so the edits are not null here. Text
        // that does not convert gives -1, which QueryResistive refuses to send.
        TBATPullupCurrent = vcl::StrToIntDef(ed_TBATPullupCurrent->Text(), -1);
        TRFPullupCurrent = vcl::StrToIntDef(ed_TRFPullupCurrent->Text(), -1);
        IDPCBPullupCurrent = vcl::StrToIntDef(ed_IDPCBPullupCurrent->Text(), -1);
        IDBATPullupCurrent = vcl::StrToIntDef(ed_IDBATPullupCurrent->Text(), -1);
    }
    // Joined last: a constructor that throws before this leaves no destroyed panel
    // in the chain for unloading to destroy again.
    next_ = livePanels;
    if (next_ != nullptr) next_->previous_ = this;
    livePanels = this;
}

// The listener is told first, while the members are still intact and the panel is still in the
// chain. Unlinking comes last; a panel without a predecessor is the head, so livePanels moves on
// to its successor.
TFADC::~TFADC()
{
    if (Destroyed != nullptr) Destroyed(this);
    DestroyForm();
    if (previous_ != nullptr)
        previous_->next_ = next_;
    else
        livePanels = next_;
    if (next_ != nullptr) next_->previous_ = previous_;
}

// The loop ends because each destructor unlinks its panel, which moves livePanels on to the next
// one.
void TFADC::DestroyAll()
{
    while (livePanels != nullptr) delete livePanels;
}

// Goes through the whole table even after a miss. Each miss overwrites layoutError_, so the text
// names the last missing edit, or the group box and button message if one of those is missing too.
bool TFADC::BindControls()
{
    struct Binding {
        vcl::TEdit* TFADC::*field;
        const char* name;
    } static const edits[] = {
        {&TFADC::ed_meas_idbat, "ed_meas_idbat"},
        {&TFADC::ed_meas_tbat, "ed_meas_tbat"},
        {&TFADC::ed_meas_vchr, "ed_meas_vchr"},
        {&TFADC::ed_meas_vbat, "ed_meas_vbat"},
        {&TFADC::ed_meas_vchr_usb, "ed_meas_vchr_usb"},
        {&TFADC::ed_idbat, "ed_idbat"},
        {&TFADC::ed_tbat, "ed_tbat"},
        {&TFADC::ed_ibat, "ed_ibat"},
        {&TFADC::ed_vbat, "ed_vbat"},
        {&TFADC::ed_meas_trf, "ed_meas_trf"},
        {&TFADC::ed_idpcb, "ed_idpcb"},
        {&TFADC::ed_idacc, "ed_idacc"},
        {&TFADC::ed_trf, "ed_trf"},
        {&TFADC::ed_tbbic, "ed_tbbic"},
        {&TFADC::ed_TBATPullupCurrent, "ed_TBATPullupCurrent"},
        {&TFADC::ed_IDBATPullupCurrent, "ed_IDBATPullupCurrent"},
        {&TFADC::ed_TRFPullupCurrent, "ed_TRFPullupCurrent"},
        {&TFADC::ed_IDPCBPullupCurrent, "ed_IDPCBPullupCurrent"},
    };
    bool complete = true;
    for (const Binding& b : edits) {
        this->*b.field = FindControl<vcl::TEdit>(b.name);
        if (this->*b.field == nullptr) {
            layoutError_ = {0, std::string("layout lacks the edit '") + b.name + "'"};
            complete = false;
        }
    }
    GroupBox1 = FindControl<vcl::TGroupBox>("GroupBox1");
    GroupBox2 = FindControl<vcl::TGroupBox>("GroupBox2");
    butReadAll = FindControl<vcl::TButton>("butReadAll");
    if (GroupBox1 == nullptr || GroupBox2 == nullptr || butReadAll == nullptr) {
        layoutError_ = {0, "layout lacks a group box or the Read All button"};
        complete = false;
    }
    return complete;
}

// Each flag becomes true only if the answer to its srv_open was accepted. The plain open commands
// follow after all seven srv_open commands, and their results are not kept.
void TFADC::OpenSensors()
{
    if (!loaded_) return;
    TBATSrvOpen = adcpanel::SendSensorCommand("at@utasensor:srv_open(TBAT)");
    TRFSrvOpen = adcpanel::SendSensorCommand("at@utasensor:srv_open(TRF)");
    IDBATSrvOpen = adcpanel::SendSensorCommand("at@utasensor:srv_open(IDBAT)");
    IBATSrvOpen = adcpanel::SendSensorCommand("at@utasensor:srv_open(IBAT)");
    IHWSrvOpen = adcpanel::SendSensorCommand("at@utasensor:srv_open(IHW)");
    VSYS_TYPSrvOpen = adcpanel::SendSensorCommand("at@utasensor:srv_open(VSYS_TYP)");
    TBBICSrvOpen = adcpanel::SendSensorCommand("at@utasensor:srv_open(TBBIC)");
    for (const char* sensor : {"TBAT", "TRF", "IDBAT", "IBAT", "IHW", "VSYS_TYP", "TBBIC"})
        adcpanel::SendSensorCommand(std::string("at@utasensor:open(") + sensor + ")");
}

// Keeps the order of OpenSensors: the srv commands for all seven sensors first, then the plain
// ones.
void TFADC::CloseSensors()
{
    if (!loaded_) return;
    static const char* const sensors[] = {"TBAT", "TRF", "IDBAT", "IBAT", "IHW", "VSYS_TYP", "TBBIC"};
    for (const char* sensor : sensors)
        adcpanel::SendSensorCommand(std::string("at@utasensor:srv_close(") + sensor + ")");
    for (const char* sensor : sensors)
        adcpanel::SendSensorCommand(std::string("at@utasensor:close(") + sensor + ")");
}

// Asks for one channel measured with the given pull-up current. For TBAT and 40000 the command is
// "at@meas:get_adc_log_ch(TBAT, FALSE,40000)". A current of 0 or less sends nothing and shows the
// invalid-current text instead.
void TFADC::QueryResistive(vcl::TEdit* edit, std::int32_t current, const char* channel)
{
    if (current <= 0) {
        edit->SetText(kInvalidPullup);
        return;
    }
    std::string command =
        std::string("at@meas:get_adc_log_ch(") + channel + ", FALSE," + vcl::IntToStr(current) + ")";
    edit->SetText(adcpanel::QueryAdcValue(command, "result"));
    // Delivered in microvolts, shown in millivolts.
    std::int32_t microvolts = vcl::StrToIntDef(edit->Text(), -1);
    // The failure text does not convert, gives -1 and so stays in the edit; a delivered -1 also
    // stays as it is. Division drops the fraction towards zero: 1234567 shows 1234, -2500 shows -2
    // and 999 shows 0.
    if (microvolts != -1) edit->SetText(vcl::IntToStr(microvolts / 1000));
}

void TFADC::butReadAllClick(vcl::TObject*)
{
    if (!loaded_) return;
    // One row for each sensor edit: the flag that decides, the command for each mode and the edit
    // that takes the result. Rows are sent in table order.
    struct SensorStep {
        bool TFADC::*srvOpen;
        const char* srvRead;
        const char* start;
        vcl::TEdit* TFADC::*edit;
    } static const sensorSteps[] = {
        {&TFADC::TBATSrvOpen, "at@utasensor:srv_read(TBAT, TRUE)", "at@utasensor:start(TBAT)",
         &TFADC::ed_tbat},
        {&TFADC::TRFSrvOpen, "at@utasensor:srv_read(TRF, TRUE)", "at@utasensor:start(TRF)", &TFADC::ed_trf},
        {&TFADC::IDBATSrvOpen, "at@utasensor:srv_read(IDBAT, TRUE)", "at@utasensor:start(IDBAT)",
         &TFADC::ed_idbat},
        // The edit shows IBAT in srv mode and falls back to IHW's single shot.
        {&TFADC::IBATSrvOpen, "at@utasensor:srv_read(IBAT, TRUE)", "at@utasensor:start(IHW)",
         &TFADC::ed_ibat},
        {&TFADC::VSYS_TYPSrvOpen, "at@utasensor:srv_read(VSYS_TYP, TRUE)", "at@utasensor:start(VSYS_TYP)",
         &TFADC::ed_vbat},
        {&TFADC::TBBICSrvOpen, "at@utasensor:srv_read(TBBIC, TRUE)", "at@utasensor:start(TBBIC)",
         &TFADC::ed_tbbic},
    };
    for (const SensorStep& step : sensorSteps) {
        // Command and key are chosen by the same flag, because the number is looked for behind the
        // key. An answer without the key shows NoValueReceived.
        bool srv = this->*step.srvOpen;
        (this->*step.edit)
            ->SetText(
                adcpanel::QueryAdcValue(srv ? step.srvRead : step.start, srv ? "srv_read" : "single_shot:"));
    }

    // These take the stored fields, not the text now in the pull-up edits, so a current typed
    // without Enter has no effect.
    QueryResistive(ed_idpcb, IDPCBPullupCurrent, "IDPCB");
    ed_idacc->SetText(adcpanel::QueryAdcValue("at@meas:get_adc_log_ch(IDACC, FALSE, 0)", "result"));
    QueryResistive(ed_meas_tbat, TBATPullupCurrent, "TBAT");
    QueryResistive(ed_meas_trf, TRFPullupCurrent, "TRF");
    QueryResistive(ed_meas_idbat, IDBATPullupCurrent, "IDBAT");

    // The second channel is asked only when the first gave no value at all; a delivered 0 or -1
    // counts as a value. The blank at the end of the command is part of what is sent.
    ed_meas_vchr->SetText(adcpanel::QueryAdcValue("at@meas:get_adc_log_ch(VCHR, FALSE, 0) ", "result"));
    if (ed_meas_vchr->Text() == adcpanel::NoValueReceived)
        ed_meas_vchr->SetText(
            adcpanel::QueryAdcValue("at@meas:get_adc_log_ch(VCHRNOM, FALSE, 0) ", "result"));
    ed_meas_vchr_usb->SetText(
        adcpanel::QueryAdcValue("at@meas:get_adc_log_ch(VCHRUSB, FALSE, 0) ", "result"));
    ed_meas_vbat->SetText(adcpanel::QueryAdcValue("at@meas:get_adc_log_ch(VBATTYP, FALSE, 0) ", "result"));
}

// Shared by the four key handlers. "12000" is stored as 12000, "abc" as -1 and "-5" as -5, and the
// last two have their text replaced. "0" is stored with its text kept, and QueryResistive then
// reports the current as invalid.
void TFADC::ReadPullup(vcl::TEdit* edit, std::int32_t& field, char& key)
{
    if (key != kEnter || !loaded_) return;
    field = vcl::StrToIntDef(edit->Text(), -1);
    if (field < 0) edit->SetText(kInvalidInput);
    // The key is passed by reference, so clearing it tells the caller that Enter was used up.
    key = '\0';
}

void TFADC::ed_TBATPullupCurrentKeyPress(vcl::TObject*, char& Key)
{
    ReadPullup(ed_TBATPullupCurrent, TBATPullupCurrent, Key);
}

void TFADC::ed_TRFPullupCurrentKeyPress(vcl::TObject*, char& Key)
{
    ReadPullup(ed_TRFPullupCurrent, TRFPullupCurrent, Key);
}

void TFADC::ed_IDPCBPullupCurrentKeyPress(vcl::TObject*, char& Key)
{
    ReadPullup(ed_IDPCBPullupCurrent, IDPCBPullupCurrent, Key);
}

void TFADC::ed_IDBATPullupCurrentKeyPress(vcl::TObject*, char& Key)
{
    ReadPullup(ed_IDBATPullupCurrent, IDBATPullupCurrent, Key);
}
