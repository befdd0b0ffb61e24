#pragma once
// TFADC: the ADC panel. It shows the phone's measurement channels as the ADC pin
// sees them and as the sensor interface reports them, keeps the four pull-up
// currents the user enters, and opens and closes the phone's sensor services.
// Built from its stored layout (AdcForm.dfm); every command goes through the
// sensor command channel.
#include <cstdint>
#include <string>

#include "Button.h"
#include "Edit.h"
#include "Form.h"
#include "GroupBox.h"

class TFADC : public vcl::TForm {
public:
    // Builds the panel from its stored layout and reads the four pull-up edits.
    explicit TFADC(vcl::TComponent* owner);
    ~TFADC() override;

    // False when the stored layout could not be loaded (LayoutError() says why);
    // such a panel has no controls and sends nothing.
    bool LayoutLoaded() const { return loaded_; }
    const vcl::LayoutError& LayoutError() const { return layoutError_; }

    // Opens the seven sensor services in srv mode, recording which answered, then
    // in normal mode: fourteen commands, each sent whatever the others gave.
    void OpenSensors();
    // The fourteen close commands; no result is used.
    void CloseSensors();

    // The read-all pass: every result edit gets a fresh text.
    void butReadAllClick(vcl::TObject* Sender);
    // Enter re-reads the edit into its pull-up field and is consumed; "Invalid
    // input" replaces a text that gives a negative value. Other keys pass.
    void ed_TBATPullupCurrentKeyPress(vcl::TObject* Sender, char& Key);
    void ed_TRFPullupCurrentKeyPress(vcl::TObject* Sender, char& Key);
    void ed_IDPCBPullupCurrentKeyPress(vcl::TObject* Sender, char& Key);
    void ed_IDBATPullupCurrentKeyPress(vcl::TObject* Sender, char& Key);

    // Controls, bound by name from the stored layout.
    vcl::TGroupBox* GroupBox1 = nullptr;
    vcl::TGroupBox* GroupBox2 = nullptr;
    vcl::TButton* butReadAll = nullptr;
    vcl::TEdit* ed_meas_idbat = nullptr;
    vcl::TEdit* ed_meas_tbat = nullptr;
    vcl::TEdit* ed_meas_vchr = nullptr;
    vcl::TEdit* ed_meas_vbat = nullptr;
    vcl::TEdit* ed_meas_vchr_usb = nullptr;
    vcl::TEdit* ed_idbat = nullptr;
    vcl::TEdit* ed_tbat = nullptr;
    vcl::TEdit* ed_ibat = nullptr;
    vcl::TEdit* ed_vbat = nullptr;
    vcl::TEdit* ed_meas_trf = nullptr;
    vcl::TEdit* ed_idpcb = nullptr;
    vcl::TEdit* ed_idacc = nullptr;
    vcl::TEdit* ed_trf = nullptr;
    vcl::TEdit* ed_tbbic = nullptr;
    vcl::TEdit* ed_TBATPullupCurrent = nullptr;
    vcl::TEdit* ed_IDBATPullupCurrent = nullptr;
    vcl::TEdit* ed_TRFPullupCurrent = nullptr;
    vcl::TEdit* ed_IDPCBPullupCurrent = nullptr;

    // Pull-up currents in nA, as last confirmed; -1 when the text did not convert.
    std::int32_t TBATPullupCurrent = 0;
    std::int32_t TRFPullupCurrent = 0;
    std::int32_t IDPCBPullupCurrent = 0;
    std::int32_t IDBATPullupCurrent = 0;
    // Which sensors answered their srv_open.
    bool TBATSrvOpen = false;
    bool TRFSrvOpen = false;
    bool IDBATSrvOpen = false;
    bool TBBICSrvOpen = false;
    bool IBATSrvOpen = false;
    bool IHWSrvOpen = false;
    bool VSYS_TYPSrvOpen = false;

    // Destroys every panel still alive; for unloading the module.
    static void DestroyAll();
    // Called with each panel as its destruction begins, whoever destroys it (its
    // owner, the module's close or unload); null: nobody is told.
    static inline void (*Destroyed)(TFADC* panel) = nullptr;

private:
    bool BindControls();
    void ReadPullup(vcl::TEdit* edit, std::int32_t& field, char& key);
    void QueryResistive(vcl::TEdit* edit, std::int32_t current, const char* channel);

    bool loaded_ = false;
    vcl::LayoutError layoutError_;
    TFADC* previous_ = nullptr;  // the chain of live panels
    TFADC* next_ = nullptr;
};

namespace adcpanel {

// The stored layout of TFADC.
extern const unsigned char AdcFormLayout[];

}  // namespace adcpanel
