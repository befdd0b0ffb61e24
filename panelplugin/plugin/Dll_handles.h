#pragma once
// The plug-in's exports and its module-wide state.
#include <cstdint>
#include <string>

#include "HostBindings.h"

namespace vcl {
class TApplication;
}
class TFADC;

// Set by the build to the platform's export marker (Linux: default visibility;
// the Windows build exports through its module definition file).
#ifndef ADC_EXPORT
#  define ADC_EXPORT
#endif

extern "C" {
// The panel shown last; null when none is shown. The host may read it.
ADC_EXPORT extern TFADC* _FADC;

ADC_EXPORT void _SetGetInterface(void* getInterface);
// Null silences the status line.
ADC_EXPORT void _SetShowLineFunc(adcpanel::ShowLineFunction showLine);
// Copies the host's table of pointer-sized entries (`length` in bytes). A null
// table or a length of 0 or less is ignored. Otherwise every entry is cleared and
// the whole entries within `length` bytes, at most FuncInterfaceEntries, copied;
// an entry that `length` ends inside stays null.
ADC_EXPORT void _SetFuncInterface(const void* table, std::int32_t length);
ADC_EXPORT void _SetComHandle(adcpanel::ComHandleType handle);
// Accepted for the host's sake; nothing is read.
ADC_EXPORT void _SetBasebandType(std::int32_t basebandType);
// 1 when the host lent a send-and-answer function (entry 54), else 0.
ADC_EXPORT std::int32_t _CanRun();
ADC_EXPORT void _ShowMDIChildForm(vcl::TApplication* application);
ADC_EXPORT void _CloseMDIChildForm(vcl::TApplication* application);
}

namespace adcpanel {

// Module-wide state, written by the exports and the module entry points; the
// host's bindings the channel reads are in HostBindings.h.
extern vcl::TApplication* SavedApplication;  // the plug-in's own application, once swapped
extern void* GetInterface;
extern const void* ModuleInstance;  // identifies the plug-in's module file
inline TFADC*& FADC = _FADC;

// Module entry points: the platform's load and unload hooks call these.
// Attach resets the host bindings; detach undoes the application swap.
void DllProcessAttach(const void* moduleInstance);
void DllProcessDetach();

// Entry `index` of the help keyword table; entry 0 (empty) outside 0..1.
std::string HelpKeywordAt(int index);
// The caption for the plug-in's own module: VersionCaption of its file name.
std::string PanelCaption();
// "<ProductName> - Version: <FileVersion>" of the file of that name beside the
// running executable, or the no-version text. When the block has no
// translation, the no-version text; when it has no ProductName, the file name
// stands in for it; without a FileVersion, the product name alone.
std::string VersionCaption(const std::string& fileName);
inline constexpr const char* NoVersionCaption = "About: No version information available.";

// The first step of both show and close: makes the host's application object the
// toolkit's global one, once per load.
void SwapApplication(vcl::TApplication* application);

}  // namespace adcpanel
