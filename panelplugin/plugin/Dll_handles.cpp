#include "Dll_handles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "AdcForm.h"
#include "Application.h"
#include "SysUtils.h"
#include "SystemPlatform.h"
#include "VersionInfo.h"

TFADC* _FADC = nullptr;

namespace adcpanel {

vcl::TApplication* SavedApplication = nullptr;
void* GetInterface = nullptr;
const void* ModuleInstance = nullptr;

void DllProcessAttach(const void* moduleInstance)
{
    ShowLineFunc = nullptr;
    ComHandle = NoComHandle;
    ModuleInstance = moduleInstance;
    // The panel's owner (the host's application object) may destroy it before the
    // module closes it: FADC then names no panel, for the host and for closing.
    TFADC::Destroyed = [](TFADC* panel) {
        if (FADC == panel) FADC = nullptr;
    };
}

void DllProcessDetach()
{
    // Panels still open would outlive their code in the host's application object.
    TFADC::DestroyAll();
    FADC = nullptr;
    if (SavedApplication != nullptr) {
        vcl::Application = SavedApplication;
        SavedApplication = nullptr;
    }
}

void SwapApplication(vcl::TApplication* application)
{
    // A null object would leave the toolkit without an application; stay unswapped.
    if (SavedApplication != nullptr || application == nullptr) return;
    SavedApplication = vcl::Application;
    vcl::Application = application;
}

}  // namespace adcpanel

extern "C" {

void _SetGetInterface(void* getInterface) { adcpanel::GetInterface = getInterface; }

void _SetShowLineFunc(adcpanel::ShowLineFunction showLine) { adcpanel::ShowLineFunc = showLine; }

void _SetFuncInterface(const void* table, std::int32_t length)
{
    if (table == nullptr || length <= 0) return;
    adcpanel::FuncInterface.fill(nullptr);
    // Whole entries only: a length ending inside an entry must not leave half a
    // pointer behind for the channel to call.
    std::size_t entries = std::min(static_cast<std::size_t>(length) / sizeof(adcpanel::HostFunction),
                                   adcpanel::FuncInterfaceEntries);
    std::memcpy(adcpanel::FuncInterface.data(), table, entries * sizeof(adcpanel::HostFunction));
}

void _SetComHandle(adcpanel::ComHandleType handle) { adcpanel::ComHandle = handle; }

void _SetBasebandType(std::int32_t) {}

std::int32_t _CanRun() { return adcpanel::FuncInterface[adcpanel::SendAndAnswerEntry] != nullptr ? 1 : 0; }

}  // extern "C"

namespace adcpanel {

namespace {
const char* const kHelpKeywords[] = {"", "ADCHelp.chm::/ADCHelp/ADC.html#ADC_Control"};

std::string QueryText(const std::vector<unsigned char>& block, const std::string& key, bool& found)
{
    const void* value = nullptr;
    std::uint32_t length = 0;
    found = vcl::VerQueryValue(block.data(), key, &value, &length);
    if (!found) return {};
    const char* text = static_cast<const char*>(value);
    return std::string(text, strnlen(text, length));
}
}  // namespace

std::string HelpKeywordAt(int index)
{
    if (index < 0 || index > 1) index = 0;
    return kHelpKeywords[index];
}

std::string PanelCaption()
{
    return VersionCaption(vcl::ExtractFileName(vcl::platform::ModuleFileName(ModuleInstance)));
}

std::string VersionCaption(const std::string& fileName)
{
    // Before any swap the plug-in's own application names the same executable.
    vcl::TApplication* application = SavedApplication != nullptr ? SavedApplication : vcl::Application;
    std::string path = vcl::ExtractFilePath(application->ExeName()) + fileName;
    std::uint32_t size = vcl::GetFileVersionInfoSize(path);
    if (size == 0) return NoVersionCaption;
    std::vector<unsigned char> block;
    try {
        block.assign(size, 0);
    } catch (...) {
        return NoVersionCaption;
    }
    vcl::GetFileVersionInfo(path, size, block.data());

    const void* value = nullptr;
    std::uint32_t length = 0;
    if (!vcl::VerQueryValue(block.data(), "\\VarFileInfo\\Translation", &value, &length) || length < 4)
        return NoVersionCaption;
    const auto* words = static_cast<const unsigned char*>(value);
    unsigned language = words[0] | words[1] << 8, codePage = words[2] | words[3] << 8;
    char prefix[40];
    std::snprintf(prefix, sizeof prefix, "\\StringFileInfo\\%04x%04x", language, codePage);

    bool found = false;
    std::string caption = QueryText(block, std::string(prefix) + "\\ProductName", found);
    if (!found || caption.empty()) caption = fileName;
    std::string version = QueryText(block, std::string(prefix) + "\\FileVersion", found);
    if (found && !version.empty()) caption += " - Version: " + version;
    return caption;
}

}  // namespace adcpanel

extern "C" {

void _ShowMDIChildForm(vcl::TApplication* application)
{
    // Nothing may leave the module as an exception; a panel that could not be
    // made is simply not shown.
    try {
        adcpanel::SwapApplication(application);
        auto* panel = new TFADC(vcl::Application);
        adcpanel::FADC = panel;
        panel->SetHelpKeyword(adcpanel::HelpKeywordAt(1));
        panel->SetCaption(adcpanel::PanelCaption());
        panel->Show();
        panel->OpenSensors();
        panel->butReadAllClick(nullptr);
    } catch (...) {
    }
}

void _CloseMDIChildForm(vcl::TApplication* application)
{
    try {
        adcpanel::SwapApplication(application);
        TFADC* panel = adcpanel::FADC;
        if (panel == nullptr) return;
        panel->CloseSensors();
        panel->Close();
        adcpanel::FADC = nullptr;
        delete panel;
    } catch (...) {
    }
}

}  // extern "C"
