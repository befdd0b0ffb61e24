/*
 * Tests the ADC panel against a scripted host: its stored layout, the pull-up entry, the open and
 * close sequences and the read-all pass. The fixture scripts the phone's answers, builds a panel
 * and clears the host's records, so a test sees what its own actions cause. Layout tests read
 * control properties; the others call methods or press keys and then compare the commands sent,
 * the status lines and the edit texts. Command lists are compared in full, so a changed order or
 * spelling in the form fails here.
 */
#include "AdcForm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Label.h"
#include "Phone.h"
#include "PluginFixture.h"

namespace adcpaneltest {
namespace {

using vcl::Property;

// Owns one loaded panel per test. The base set-up runs before the panel is built and the base
// tear-down after it is gone, so the panel lives wholly inside the base fixture's life.
class AdcFormTest : public PluginFixture {
protected:
    void SetUp() override
    {
        PluginFixture::SetUp();
        ScriptWorkingPhone(host);
        panel = std::make_unique<TFADC>(vcl::Application);
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // bound controls without null checks.
        ASSERT_TRUE(panel->LayoutLoaded()) << panel->LayoutError().Text();
        // Counts and positions such as host.sent[8] then start from the test's own actions.
        host.sent.clear();
        host.lines.clear();
    }
    void TearDown() override
    {
        panel.reset();
        PluginFixture::TearDown();
    }
    // Keyed by control name, so that a mismatch names the edit and the order of ResultEdits does
    // not matter.
    std::map<std::string, std::string> ResultTexts() const
    {
        std::map<std::string, std::string> texts;
        for (vcl::TEdit* e : ResultEdits()) texts[e->Name()] = e->Text();
        return texts;
    }
    // The fourteen edits that read-all fills; the four pull-up edits are left out because the user
    // writes them.
    std::vector<vcl::TEdit*> ResultEdits() const
    {
        const TFADC& p = *panel;
        return {p.ed_meas_idbat, p.ed_meas_tbat, p.ed_meas_vchr, p.ed_meas_vbat, p.ed_meas_vchr_usb,
                p.ed_idbat,      p.ed_tbat,      p.ed_ibat,      p.ed_vbat,      p.ed_meas_trf,
                p.ed_idpcb,      p.ed_idacc,     p.ed_trf,       p.ed_tbbic};
    }
    std::unique_ptr<TFADC> panel;
};

// ---- the form and its layout ----------------------------------------------

TEST_F(AdcFormTest, FormSettings)
{
    // The expected values come from the stored layout, since the constructor sets none of these
    // properties itself.
    TFADC& f = *panel;
    EXPECT_EQ(f.Name(), "FADC");
    EXPECT_EQ(f.Caption(), "ADC");
    EXPECT_EQ(f.Style(), vcl::FormStyle::MDIChild);
    EXPECT_EQ(f.State(), vcl::WindowState::Maximized);
    EXPECT_EQ(f.Border(), vcl::BorderStyle::Single);
    EXPECT_EQ(f.BorderIcons(), 0);
    EXPECT_TRUE(f.Visible());
    EXPECT_EQ(f.Color(), vcl::clBtnFace);
    EXPECT_EQ(f.Font(), (vcl::TFont{"Tahoma", -11, false}));
    EXPECT_EQ(f.ScrollWidth(), 980);
    EXPECT_EQ(f.ScrollHeight(), 530);
    EXPECT_FALSE(f.KeyPreview());
    // The owner is the application object handed to the constructor in SetUp.
    EXPECT_EQ(f.Owner(), vcl::Application);

    struct Box {
        vcl::TControl* control;
        const char* caption;
        int left, top, width, height;
    } boxes[] = {
        {f.GroupBox1, "Battery", 8, 8, 665, 233},
        {f.GroupBox2, "Miscellaneous", 8, 247, 665, 210},
        {f.butReadAll, "Read All", 303, 472, 75, 25},
    };
    // The caption is the trace text, so a wrong position names the box it belongs to.
    for (const Box& b : boxes) {
        SCOPED_TRACE(b.caption);
        EXPECT_EQ(b.control->Parent(), &f);
        EXPECT_EQ(b.control->Caption(), b.caption);
        EXPECT_EQ(b.control->Left(), b.left);
        EXPECT_EQ(b.control->Top(), b.top);
        EXPECT_EQ(b.control->Width(), b.width);
        EXPECT_EQ(b.control->Height(), b.height);
    }
    // Only the two group boxes and the button sit directly on the form; the edits and labels have
    // a group box as parent.
    ASSERT_EQ(f.Controls().size(), 3u);
}

// The label in the edit's row that ends just left of it, and the one at `unitLeft`.
const vcl::TLabel* LabelInRow(const vcl::TControl& edit, bool caption, int unitLeft)
{
    // Searches the edit's siblings in one of two modes: `caption` true looks for a label to the
    // left and ignores unitLeft, false looks for a label starting exactly at unitLeft. The result
    // is null if no label matches.
    for (vcl::TControl* c : edit.Parent()->Controls()) {
        if (c->Kind() != vcl::ControlKind::Label) continue;
        // Labels need not share the edit's exact top. For an edit at top 48, tops from 42 to 54
        // count, which keeps out the next row at 75.
        if (c->Top() < edit.Top() - 6 || c->Top() > edit.Top() + 6) continue;
        int right = c->Left() + c->Width();
        // The label must end within twelve pixels of the edit without overlapping it: for an edit
        // at left 104, its right edge has to lie between 93 and 104.
        if (caption && right <= edit.Left() && right > edit.Left() - 12)
            return static_cast<const vcl::TLabel*>(c);
        if (!caption && c->Left() == unitLeft) return static_cast<const vcl::TLabel*>(c);
    }
    return nullptr;
}

// Walks all eighteen edits, the fourteen results and the four pull-ups, and checks each together
// with the two labels of its row.
TEST_F(AdcFormTest, EveryRowHasItsCaptionEditAndUnit)
{
    TFADC& f = *panel;
    // In the units below, \xB0 stands in a literal of its own because a hex escape takes in all
    // hex digits that follow, and the C behind it is one.
    struct Cell {
        vcl::TEdit* edit;
        vcl::TGroupBox* group;
        const char* caption;
        const char* unit;
        int left, top, width, unitLeft;
        // Selects the label rules: pull-up captions wrap and start at 223, while the others do not
        // wrap and are right-justified.
        bool pullup;
    } cells[] = {
        {f.ed_meas_idbat, f.GroupBox1, "Battery ID BSI", "[mV]", 104, 48, 75, 185, false},
        {f.ed_IDBATPullupCurrent, f.GroupBox1, "Set IDBAT Pullup Current", "[nA]", 304, 48, 49, 359, true},
        {f.ed_idbat, f.GroupBox1, "Battery ID resistance", "[Ohm]", 523, 48, 75, 604, false},
        {f.ed_meas_tbat, f.GroupBox1, "TBAT", "[mV]", 104, 75, 75, 185, false},
        {f.ed_TBATPullupCurrent, f.GroupBox1, "Set TBAT Pullup Current", "[nA]", 304, 75, 49, 359, true},
        {f.ed_tbat, f.GroupBox1, "TBAT",
         "[\xB0"
         "C]",
         523, 75, 75, 604, false},
        {f.ed_meas_vchr, f.GroupBox1, "Charger Voltage", "[uV]", 104, 102, 75, 185, false},
        {f.ed_ibat, f.GroupBox1, "IBAT/IHW Battery", "[mA]", 523, 102, 75, 604, false},
        {f.ed_meas_vbat, f.GroupBox1, " Battery Voltage", "[uV]", 104, 130, 75, 185, false},
        {f.ed_vbat, f.GroupBox1, "Battery Voltage", "[mV]", 524, 130, 75, 604, false},
        {f.ed_meas_vchr_usb, f.GroupBox1, "USB Chr. Voltage", "[uV]", 105, 157, 75, 185, false},
        {f.ed_meas_trf, f.GroupBox2, "TRF", "[mV]", 104, 52, 75, 185, false},
        {f.ed_TRFPullupCurrent, f.GroupBox2, "Set TRF Pullup Current", "[nA]", 301, 52, 52, 359, true},
        {f.ed_trf, f.GroupBox2, "TRF",
         "[\xB0"
         "C]",
         523, 52, 75, 604, false},
        {f.ed_idpcb, f.GroupBox2, "PA ID", "[mV]", 104, 80, 75, 185, false},
        {f.ed_IDPCBPullupCurrent, f.GroupBox2, "Set IDPA Pullup Current", "[nA]", 301, 80, 52, 359, true},
        {f.ed_tbbic, f.GroupBox2, "Chip Temperature",
         "[\xB0"
         "C]",
         523, 80, 75, 604, false},
        {f.ed_idacc, f.GroupBox2, "Accessory ID", "[uV]", 104, 109, 75, 185, false},
    };
    for (const Cell& c : cells) {
        SCOPED_TRACE(c.edit->Name());
        EXPECT_EQ(c.edit->Parent(), c.group);
        EXPECT_EQ(c.edit->Left(), c.left);
        EXPECT_EQ(c.edit->Top(), c.top);
        EXPECT_EQ(c.edit->Width(), c.width);
        EXPECT_EQ(c.edit->Height(), 21);
        const vcl::TLabel* caption = LabelInRow(*c.edit, true, 0);
        // A missing label ends the test here, before the pointer is used.
        ASSERT_NE(caption, nullptr);
        EXPECT_EQ(caption->Caption(), c.caption);
        EXPECT_EQ(caption->WordWrap(), c.pullup) << "pull-up captions wrap over two lines";
        if (c.pullup) {
            EXPECT_EQ(caption->Left(), 223);
        } else {
            EXPECT_EQ(caption->Alignment(), vcl::TAlignment::RightJustify);
        }
        const vcl::TLabel* unit = LabelInRow(*c.edit, false, c.unitLeft);
        ASSERT_NE(unit, nullptr);
        EXPECT_EQ(unit->Caption(), c.unit);
    }
}

// Both groups carry the same two headings, found by their common top of 20 and told apart by
// caption.
TEST_F(AdcFormTest, ColumnHeadingsAreBoldInBothGroups)
{
    for (vcl::TGroupBox* group : {panel->GroupBox1, panel->GroupBox2}) {
        SCOPED_TRACE(group->Name());
        std::map<std::string, const vcl::TControl*> headings;
        for (vcl::TControl* c : group->Controls())
            if (c->Top() == 20) headings[c->Caption()] = c;
        // Any further control at that height, or two headings with the same caption, would change
        // this count.
        ASSERT_EQ(headings.size(), 2u);
        // Indexing a map with an absent key yields a null pointer, which the checks below turn
        // into a failure.
        const vcl::TControl* left = headings["Measurements at ADC PIN"];
        const vcl::TControl* right = headings["Measurements at Sensor Interface"];
        ASSERT_NE(left, nullptr);
        ASSERT_NE(right, nullptr);
        // The left heading starts before the pull-up captions at 223, the right one beyond the
        // pull-up unit labels at 359.
        EXPECT_LT(left->Left(), 223);
        EXPECT_GT(right->Left(), 360);
        EXPECT_TRUE(left->Font().bold);
        EXPECT_TRUE(right->Font().bold);
        EXPECT_EQ(left->Font().name, "Tahoma");
    }
    // The counter-check: bold belongs to the headings and is not passed on to an edit in the same
    // group.
    EXPECT_FALSE(panel->ed_tbat->Font().bold);
}

// The texts are empty because building a panel runs no query; only a read-all pass fills them.
TEST_F(AdcFormTest, ResultEditsAreReadOnlyRightToLeftAndEmpty)
{
    for (vcl::TEdit* e : ResultEdits()) {
        SCOPED_TRACE(e->Name());
        EXPECT_TRUE(e->ReadOnly());
        EXPECT_TRUE(e->RightToLeftReading());
        EXPECT_EQ(e->Color(), vcl::clBtnFace);
        EXPECT_EQ(e->Text(), "");
        // This edit is the one exception, disabled but with a tab stop. The other thirteen are
        // enabled without one, so Tab reaches none of the fourteen.
        bool usb = e == panel->ed_meas_vchr_usb;
        EXPECT_EQ(e->Enabled(), !usb);
        EXPECT_EQ(e->TabStop(), usb) << "only the disabled one keeps its tab stop";
    }
}

TEST_F(AdcFormTest, PullupEditsAreEditableAndTabInOrder)
{
    TFADC& f = *panel;
    for (vcl::TEdit* e :
         {f.ed_TBATPullupCurrent, f.ed_IDBATPullupCurrent, f.ed_TRFPullupCurrent, f.ed_IDPCBPullupCurrent}) {
        SCOPED_TRACE(e->Name());
        EXPECT_FALSE(e->ReadOnly());
        EXPECT_TRUE(e->Enabled());
        EXPECT_TRUE(e->TabStop());
        // This is the text the constructor converts into the four starting currents.
        EXPECT_EQ(e->Text(), "40000");
    }
    // Read All, then the battery group, then the miscellaneous group.
    EXPECT_EQ(f.butReadAll->TabOrder(), 0);
    // Only the relative order is checked for the group boxes and edits, so the layout may number
    // them with gaps.
    EXPECT_LT(f.GroupBox1->TabOrder(), f.GroupBox2->TabOrder());
    EXPECT_GT(f.GroupBox1->TabOrder(), 0);
    EXPECT_LT(f.ed_TBATPullupCurrent->TabOrder(), f.ed_IDBATPullupCurrent->TabOrder());
    EXPECT_LT(f.ed_TRFPullupCurrent->TabOrder(), f.ed_IDPCBPullupCurrent->TabOrder());
    // No focusable control of a group comes before its pull-up edits.
    for (vcl::TGroupBox* g : {f.GroupBox1, f.GroupBox2}) {
        for (vcl::TControl* c : g->Controls()) {
            // Passes over what Tab cannot land on, including the disabled USB edit with its tab
            // stop; whatever is left has to be a pull-up edit.
            if (c->Kind() != vcl::ControlKind::Edit || !c->TabStop() || !c->Enabled()) continue;
            std::string name = c->Name();
            EXPECT_NE(name.find("PullupCurrent"), std::string::npos) << name;
        }
    }
}

// The controls Tab visits, in order, as a presenter works it out from what the
// form shows it: children by tab order, group boxes entered in their place.
void TabChain(vcl::ControlView& parent, std::vector<std::string>& chain)
{
    // Works through the ControlView interface only, so it sees the properties a presenter would
    // see and not the form's own fields.
    std::vector<vcl::ControlView*> children;
    for (std::int32_t i = 0; i < parent.ChildCount(); ++i) children.push_back(parent.Child(i));
    // A stable sort keeps children with equal tab orders in the order in which the parent lists
    // them.
    std::stable_sort(children.begin(), children.end(), [](vcl::ControlView* a, vcl::ControlView* b) {
        return a->IntProperty(Property::TabOrder) < b->IntProperty(Property::TabOrder);
    });
    for (vcl::ControlView* c : children) {
        // Skipping a hidden or disabled group box also leaves out everything inside it, because
        // the recursion comes after this test.
        if (!c->IntProperty(Property::Visible) || !c->IntProperty(Property::Enabled)) continue;
        if (c->Kind() == vcl::ControlKind::GroupBox)
            TabChain(*c, chain);
        else if (c->Kind() != vcl::ControlKind::Label && c->IntProperty(Property::TabStop))
            chain.push_back(c->TextProperty(Property::Name));
    }
}

// Puts the whole chain together, where the test before compares tab orders in pairs. The disabled
// USB edit must be missing although it has a tab stop.
TEST_F(AdcFormTest, TabVisitsReadAllThenTheFourPullupEdits)
{
    std::vector<std::string> chain;
    TabChain(*panel, chain);
    EXPECT_EQ(chain, (std::vector<std::string>{"butReadAll", "ed_TBATPullupCurrent", "ed_IDBATPullupCurrent",
                                               "ed_TRFPullupCurrent", "ed_IDPCBPullupCurrent"}));
}

// The fields start at 0 in the class, so 40000 shows that the constructor read the edits.
TEST_F(AdcFormTest, NewPanelHoldsTheDefaultCurrentsAndNoSrvFlags)
{
    EXPECT_EQ(panel->TBATPullupCurrent, 40000);
    EXPECT_EQ(panel->TRFPullupCurrent, 40000);
    EXPECT_EQ(panel->IDPCBPullupCurrent, 40000);
    EXPECT_EQ(panel->IDBATPullupCurrent, 40000);
    for (bool flag : {panel->TBATSrvOpen, panel->TRFSrvOpen, panel->IDBATSrvOpen, panel->TBBICSrvOpen,
                      panel->IBATSrvOpen, panel->IHWSrvOpen, panel->VSYS_TYPSrvOpen})
        EXPECT_FALSE(flag);
    EXPECT_TRUE(host.sent.empty()) << "construction sends nothing";
}

// ---- pull-up entry ----------------------------------------------------------

struct PullupHandler {
    const char* name;
    // Pointers to members let one test body run the same steps on each edit and its field.
    vcl::TEdit* TFADC::*edit;
    std::int32_t TFADC::*field;
};
// Pairs each edit with the field its handler should write; the tests below rely on these pairs to
// find crossed handlers.
const PullupHandler kPullups[] = {
    {"TBAT", &TFADC::ed_TBATPullupCurrent, &TFADC::TBATPullupCurrent},
    {"TRF", &TFADC::ed_TRFPullupCurrent, &TFADC::TRFPullupCurrent},
    {"IDPCB", &TFADC::ed_IDPCBPullupCurrent, &TFADC::IDPCBPullupCurrent},
    {"IDBAT", &TFADC::ed_IDBATPullupCurrent, &TFADC::IDBATPullupCurrent},
};

// Every case runs on every pull-up edit. A value that converts is stored even when it is refused,
// so "-5" leaves -5 in the field, while text that is no number, or one too large for 32 bits,
// leaves -1.
TEST_F(AdcFormTest, EnterInAPullupEditStoresItsValue)
{
    struct Case {
        const char* text;
        std::int32_t stored;
        const char* shown;
    } cases[] = {
        {"12000", 12000, "12000"},
        {"0", 0, "0"},
        {"", -1, "Invalid input"},
        {"abc", -1, "Invalid input"},
        {"-5", -5, "Invalid input"},
        {"Invalid input", -1, "Invalid input"},
        {"99999999999", -1, "Invalid input"},
    };
    for (const PullupHandler& h : kPullups) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(h.name) + " '" + c.text + "'");
            vcl::TEdit* edit = panel.get()->*h.edit;
            // Replaces the text as a user's typing would; the field must not follow until Enter
            // arrives.
            ASSERT_EQ(edit->UserTextChanged(c.text), vcl::PresenterStatus::Ok);
            char key = '\r';
            edit->KeyPress(key);  // as the presenter delivers it
            // The handler clears the key through the reference.
            EXPECT_EQ(key, '\0') << "Enter is consumed";
            EXPECT_EQ(panel.get()->*h.field, c.stored);
            EXPECT_EQ(edit->Text(), c.shown);
        }
    }
    EXPECT_TRUE(host.sent.empty()) << "entering a current sends nothing";
}

// Presses Enter in one edit and checks all four fields, so a handler wired to the wrong field
// shows up twice: in the one it wrote and in the one it missed.
TEST_F(AdcFormTest, EachPullupEditWritesOnlyItsOwnField)
{
    for (const PullupHandler& h : kPullups) {
        SCOPED_TRACE(h.name);
        (panel.get()->*h.edit)->UserTextChanged("777");
        char key = '\r';
        (panel.get()->*h.edit)->KeyPress(key);
        for (const PullupHandler& other : kPullups)
            EXPECT_EQ(panel.get()->*other.field, &other == &h ? 777 : 40000) << other.name;
        // Puts the field back so the next round can expect 40000 in the others. The edit may keep
        // "777", since nothing reads it again without Enter.
        panel.get()->*h.field = 40000;
    }
}

// The line feed is among the keys that pass: only the carriage return counts as Enter.
TEST_F(AdcFormTest, OtherKeysPassAndTextAloneChangesNothing)
{
    vcl::TEdit* edit = panel->ed_TBATPullupCurrent;
    edit->UserTextChanged("123");
    for (char typed : {'1', 'a', '\n', '\b', '\x1b'}) {
        char key = typed;
        edit->KeyPress(key);
        EXPECT_EQ(key, typed);
    }
    EXPECT_EQ(panel->TBATPullupCurrent, 40000);
    EXPECT_EQ(edit->Text(), "123");
}

// A key pressed on the form itself ends up in the IDPCB handler. All four edits hold "5"
// beforehand, so any other handler that ran would show a 5 in place of 40000.
TEST_F(AdcFormTest, EnterOnTheFormItselfRereadsOnlyTheIdpaEdit)
{
    for (const PullupHandler& h : kPullups) (panel.get()->*h.edit)->UserTextChanged("5");
    char key = '\r';
    ASSERT_EQ(panel->KeyPress(key), vcl::PresenterStatus::Ok);
    EXPECT_EQ(key, '\0');
    EXPECT_EQ(panel->IDPCBPullupCurrent, 5);
    EXPECT_EQ(panel->TBATPullupCurrent, 40000);
    EXPECT_EQ(panel->TRFPullupCurrent, 40000);
    EXPECT_EQ(panel->IDBATPullupCurrent, 40000);
}

// ---- open and close sequences --------------------------------------------

std::vector<std::string> Sequence(const char* srvVerb, const char* verb)
{
    // Builds the expected list: the srv verb for all seven sensors, then the plain verb for all
    // seven. The verbs "srv_open" and "open" give fourteen commands.
    std::vector<std::string> commands;
    for (std::string s : kSensors) commands.push_back(std::string("at@utasensor:") + srvVerb + "(" + s + ")");
    for (std::string s : kSensors) commands.push_back(std::string("at@utasensor:") + verb + "(" + s + ")");
    return commands;
}

// Checks two things in each case: the fourteen commands go out whatever the answers are, and each
// flag reflects the answer to its own srv_open.
TEST_F(AdcFormTest, OpenSequenceSendsFourteenCommandsAndRecordsSrvFlags)
{
    struct Case {
        const char* name;
        // Sensors not named here keep the working phone's answer. A reply of "OK" with 0 is a
        // failed host call with good text, and it must leave the flag false.
        std::map<std::string, Reply> replies;  // by sensor, for srv_open
        bool flags[7];                         // TBAT TRF IDBAT IBAT IHW VSYS_TYP TBBIC
    } cases[] = {
        {"all accepted", {}, {true, true, true, true, true, true, true}},
        {"all refused",
         {{"TBAT", {"ERROR"}},
          {"TRF", {"ERROR"}},
          {"IDBAT", {"ERROR"}},
          {"IBAT", {"ERROR"}},
          {"IHW", {"ERROR"}},
          {"VSYS_TYP", {"ERROR"}},
          {"TBBIC", {"ERROR"}}},
         {}},
        {"host fails every srv_open",
         {{"TBAT", {"OK", 0}},
          {"TRF", {"OK", 0}},
          {"IDBAT", {"OK", 0}},
          {"IBAT", {"OK", 0}},
          {"IHW", {"OK", 0}},
          {"VSYS_TYP", {"OK", 0}},
          {"TBBIC", {"OK", 0}}},
         {}},
        {"mixed",
         {{"TRF", {"srv_open: already open"}},
          {"IDBAT", {"ok"}},
          {"IHW", {"OK", 0}},
          {"TBBIC", {"Sensor unknown"}}},
         {true, true, false, true, false, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.sent.clear();
        // Scripts the phone anew, because the case before may have replaced some srv_open replies.
        ScriptWorkingPhone(host);
        for (const auto& [sensor, reply] : c.replies)
            host.Script("at@utasensor:srv_open(" + sensor + ")", reply);
        // A new panel starts with all flags false, so none can be left over from the case before.
        TFADC fresh(vcl::Application);
        fresh.OpenSensors();
        EXPECT_EQ(host.Commands(), Sequence("srv_open", "open"));
        bool flags[7] = {fresh.TBATSrvOpen, fresh.TRFSrvOpen,      fresh.IDBATSrvOpen, fresh.IBATSrvOpen,
                         fresh.IHWSrvOpen,  fresh.VSYS_TYPSrvOpen, fresh.TBBICSrvOpen};
        // In the mixed case "already open" counts as open, while "ok" in lower case and "Sensor
        // unknown" do not.
        for (int i = 0; i < 7; ++i) EXPECT_EQ(flags[i], c.flags[i]) << kSensors[i];
    }
}

// Closing has no early exit: refused srv_close commands and failed exchanges must not shorten the
// sequence.
TEST_F(AdcFormTest, CloseSequenceSendsFourteenCommandsWhateverTheAnswers)
{
    // From here on a command with no script of its own fails in the host.
    host.unscripted = {"", 0};
    for (std::string s : kSensors) host.Script("at@utasensor:srv_close(" + s + ")", {"ERROR"});
    panel->CloseSensors();
    EXPECT_EQ(host.Commands(), Sequence("srv_close", "close"));
}

// The close commands belong to CloseSensors alone; the destructor must not send them.
TEST_F(AdcFormTest, DestroyingThePanelSendsNothing)
{
    panel.reset();
    EXPECT_TRUE(host.sent.empty());
}

// ---- read all ------------------------------------------------------------------

const std::vector<std::string> kMeasQueries = {
    "at@meas:get_adc_log_ch(IDPCB, FALSE,40000)", "at@meas:get_adc_log_ch(IDACC, FALSE, 0)",
    "at@meas:get_adc_log_ch(TBAT, FALSE,40000)",  "at@meas:get_adc_log_ch(TRF, FALSE,40000)",
    "at@meas:get_adc_log_ch(IDBAT, FALSE,40000)", "at@meas:get_adc_log_ch(VCHR, FALSE, 0) ",
    "at@meas:get_adc_log_ch(VCHRUSB, FALSE, 0) ", "at@meas:get_adc_log_ch(VBATTYP, FALSE, 0) ",
};

// The flags choose the command for each sensor, and the phone gives a different number for each
// command, so the text in an edit shows which one was used: ed_ibat reads 16 from IBAT's srv_read
// and 19 from IHW's start.
TEST_F(AdcFormTest, ReadAllChoosesSrvOrSingleShotPerSensor)
{
    struct Case {
        const char* name;
        // In the mixed case IHW is open and IBAT is not, and ed_ibat must still use start(IHW):
        // its row looks at the IBAT flag.
        bool flags[7];  // TBAT TRF IDBAT IBAT IHW VSYS_TYP TBBIC
        std::vector<std::string> sensorCommands;
        std::map<std::string, std::string> sensorTexts;
    } cases[] = {
        {"all srv",
         {true, true, true, true, true, true, true},
         {"at@utasensor:srv_read(TBAT, TRUE)", "at@utasensor:srv_read(TRF, TRUE)",
          "at@utasensor:srv_read(IDBAT, TRUE)", "at@utasensor:srv_read(IBAT, TRUE)",
          "at@utasensor:srv_read(VSYS_TYP, TRUE)", "at@utasensor:srv_read(TBBIC, TRUE)"},
         {{"ed_tbat", "10"},
          {"ed_trf", "12"},
          {"ed_idbat", "14"},
          {"ed_ibat", "16"},
          {"ed_vbat", "20"},
          {"ed_tbbic", "22"}}},
        {"all normal",
         {},
         {"at@utasensor:start(TBAT)", "at@utasensor:start(TRF)", "at@utasensor:start(IDBAT)",
          "at@utasensor:start(IHW)", "at@utasensor:start(VSYS_TYP)", "at@utasensor:start(TBBIC)"},
         {{"ed_tbat", "11"},
          {"ed_trf", "13"},
          {"ed_idbat", "15"},
          {"ed_ibat", "19"},
          {"ed_vbat", "21"},
          {"ed_tbbic", "23"}}},
        {"mixed, IHW srv open does not matter",
         {false, true, false, false, true, true, false},
         {"at@utasensor:start(TBAT)", "at@utasensor:srv_read(TRF, TRUE)", "at@utasensor:start(IDBAT)",
          "at@utasensor:start(IHW)", "at@utasensor:srv_read(VSYS_TYP, TRUE)", "at@utasensor:start(TBBIC)"},
         {{"ed_tbat", "11"},
          {"ed_trf", "12"},
          {"ed_idbat", "15"},
          {"ed_ibat", "19"},
          {"ed_vbat", "20"},
          {"ed_tbbic", "23"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.sent.clear();
        TFADC& f = *panel;
        // Listed in the same order as the `flags` column above, since the two are matched by
        // index.
        bool* flags[7] = {&f.TBATSrvOpen, &f.TRFSrvOpen,      &f.IDBATSrvOpen, &f.IBATSrvOpen,
                          &f.IHWSrvOpen,  &f.VSYS_TYPSrvOpen, &f.TBBICSrvOpen};
        // Sets the flags directly instead of calling OpenSensors, so any combination can be tried
        // without scripting the open commands.
        for (int i = 0; i < 7; ++i) *flags[i] = c.flags[i];
        f.butReadAllClick(nullptr);
        // Six sensor commands come first, then the eight measurement queries, whose list is the
        // same in every case.
        EXPECT_EQ(host.Commands(), Concat(c.sensorCommands, kMeasQueries));
        auto texts = ResultTexts();
        for (const auto& [edit, text] : c.sensorTexts) EXPECT_EQ(texts[edit], text) << edit;
    }
}

// Only the four channels with a pull-up current are divided by 1000, such as ed_idpcb with "1500";
// ed_idacc and the voltage edits show the delivered number unchanged.
TEST_F(AdcFormTest, ReadAllFillsEveryEditWithScaledResistiveValues)
{
    panel->butReadAllClick(nullptr);
    std::map<std::string, std::string> expected = {
        {"ed_tbat", "11"},
        {"ed_trf", "13"},
        {"ed_idbat", "15"},
        {"ed_ibat", "19"},
        {"ed_vbat", "21"},
        {"ed_tbbic", "23"},
        {"ed_idpcb", "1500"},
        {"ed_idacc", "700000"},
        {"ed_meas_tbat", "1234"},
        {"ed_meas_trf", "0"},
        {"ed_meas_idbat", "-2"},
        {"ed_meas_vchr", "4100000"},
        {"ed_meas_vchr_usb", "4900000"},
        {"ed_meas_vbat", "3800000"},
    };
    // Compares the whole map, so an edit left empty or filled from the wrong channel fails as
    // well.
    EXPECT_EQ(ResultTexts(), expected);
    // Six sensors, four pull-up channels, IDACC and three voltages make fourteen; the fallback
    // query would be the fifteenth.
    EXPECT_EQ(host.sent.size(), 14u) << "no VCHRNOM when VCHR delivered";
}

// Tries each pull-up channel with each current and each delivered value. A current above 0 is sent
// and the value scaled; 0 and below must hold back that one query and nothing else.
TEST_F(AdcFormTest, ResistiveChannelsScaleToMillivoltsOrReportInvalidCurrents)
{
    struct Channel {
        const char* name;
        std::int32_t TFADC::*current;
        vcl::TEdit* TFADC::*edit;
    } channels[] = {
        {"IDPCB", &TFADC::IDPCBPullupCurrent, &TFADC::ed_idpcb},
        {"TBAT", &TFADC::TBATPullupCurrent, &TFADC::ed_meas_tbat},
        {"TRF", &TFADC::TRFPullupCurrent, &TFADC::ed_meas_trf},
        {"IDBAT", &TFADC::IDBATPullupCurrent, &TFADC::ed_meas_idbat},
    };
    // Covers the edges of the scaling: 999 and -999 both become 0, -2500 becomes -2, -1 is shown
    // undivided and the largest 32-bit number becomes 2147483.
    struct Value {
        const char* delivered;
        const char* shown;
    } values[] = {
        {"1234567", "1234"},           {"999", "0"},  {"-2500", "-2"},           {"-1", "-1"},
        {"none", "No value received"}, {"-999", "0"}, {"2147483647", "2147483"},
    };
    for (const Channel& ch : channels) {
        // 1 is the smallest current that is sent, 0 the largest that is refused.
        for (std::int32_t current : {40000, 1, 0, -1}) {
            for (const Value& v : values) {
                SCOPED_TRACE(std::string(ch.name) + " current " + std::to_string(current) + " value " +
                             v.delivered);
                panel.get()->*ch.current = current;
                // Spelled out here rather than taken from the form, including the missing blank
                // before the current.
                std::string command = std::string("at@meas:get_adc_log_ch(") + ch.name + ", FALSE," +
                                      std::to_string(current) + ")";
                host.Script(command, {Answer("result:", v.delivered)});
                host.sent.clear();
                panel->butReadAllClick(nullptr);
                auto commands = host.Commands();
                bool sent = std::find(commands.begin(), commands.end(), command) != commands.end();
                EXPECT_EQ(sent, current > 0);
                EXPECT_EQ((panel.get()->*ch.edit)->Text(), current > 0 ? v.shown : "Invalid Pullup Current");
                // The refused query is the only one missing, so the count drops by exactly one.
                EXPECT_EQ(commands.size(), current > 0 ? 14u : 13u) << "every other query still runs";
                EXPECT_EQ(panel->ed_meas_vchr->Text(), "4100000");
            }
            // Restores a valid current, or the next channel's rounds would also miss this query
            // and their counts would be off.
            panel.get()->*ch.current = 40000;
        }
    }
}

TEST_F(AdcFormTest, ReadAllUsesTheConfirmedCurrentNotTheEditText)
{
    panel->ed_TBATPullupCurrent->UserTextChanged("12000");
    panel->butReadAllClick(nullptr);
    // Position 8 is the TBAT query: six sensor commands take 0 to 5, IDPCB is 6 and IDACC is 7.
    EXPECT_EQ(host.sent[8].command, "at@meas:get_adc_log_ch(TBAT, FALSE,40000)");
    char key = '\r';
    panel->ed_TBATPullupCurrent->KeyPress(key);
    host.sent.clear();
    panel->butReadAllClick(nullptr);
    EXPECT_EQ(host.sent[8].command, "at@meas:get_adc_log_ch(TBAT, FALSE,12000)");
}

// Having no value is what triggers the fallback, whatever the cause: a refusal, an accepted answer
// without a number, or a failed host call.
TEST_F(AdcFormTest, ChargerVoltageFallsBackToTheNominalChannel)
{
    const std::string vchr = "at@meas:get_adc_log_ch(VCHR, FALSE, 0) ";
    const std::string nominal = "at@meas:get_adc_log_ch(VCHRNOM, FALSE, 0) ";
    struct Case {
        Reply vchr;
        Reply nominal;
        bool asksNominal;
        const char* shown;
    } cases[] = {
        {{Answer("result:", "4100000")}, {Answer("result:", "5000000")}, false, "4100000"},
        {{"ERROR"}, {Answer("result:", "5000000")}, true, "5000000"},
        {{"OK no number"}, {Answer("result:", "5000000")}, true, "5000000"},
        {{"OK", 0}, {Answer("result:", "-1")}, true, "-1"},
        {{"ERROR"}, {"ERROR"}, true, "No value received"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        host.Script(vchr, c.vchr);
        host.Script(nominal, c.nominal);
        host.sent.clear();
        panel->butReadAllClick(nullptr);
        auto commands = host.Commands();
        auto at = std::find(commands.begin(), commands.end(), vchr);
        // The position behind the VCHR query is looked at next, so the query must have been found
        // first.
        ASSERT_NE(at, commands.end());
        // The fallback must follow the VCHR query directly, not at the end of the pass.
        bool nominalNext = at + 1 != commands.end() && *(at + 1) == nominal;
        EXPECT_EQ(nominalNext, c.asksNominal);
        EXPECT_EQ(std::count(commands.begin(), commands.end(), nominal), c.asksNominal ? 1 : 0);
        EXPECT_EQ(panel->ed_meas_vchr->Text(), c.shown);
    }
}

// Every exchange fails, yet the pass must go through to the end and replace the text of each
// result edit.
TEST_F(AdcFormTest, HostFailingEveryCallLeavesNoValueEverywhere)
{
    host.ClearScript();
    // With "No errors" as the host's error text, ReportHostError takes its other branch: the fixed
    // rejection text with flag 0.
    host.unscripted = {"", 0, "No errors"};
    // Holds back one query, so that the invalid-current text can be seen beside the failure text.
    panel->IDBATPullupCurrent = -1;
    panel->butReadAllClick(nullptr);
    for (const auto& [edit, text] : ResultTexts())
        EXPECT_EQ(text, edit == "ed_meas_idbat" ? "Invalid Pullup Current" : "No value received") << edit;
    EXPECT_EQ(host.sent.size(), 14u) << "13 queries and VCHRNOM, each once";
    // One status line for each failed query: QueryAdcValue returns before it would add a line of
    // its own.
    EXPECT_EQ(host.lines.size(), 14u);
    for (const StatusLine& line : host.lines)
        EXPECT_EQ(line, (StatusLine{"Error! Probably rejected before any communication was made", 0}));
}

}  // namespace
}  // namespace adcpaneltest
