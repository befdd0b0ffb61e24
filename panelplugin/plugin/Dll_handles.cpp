#include "Dll_handles.h"

#include <algorithm>
#include <cstring>

#include "Application.h"

TFADC* _FADC = nullptr;

namespace adc {

vcl::TApplication* SavedApplication = nullptr;
ShowLineFunction ShowLineFunc = nullptr;
void* GetInterface = nullptr;
std::string LastErrorText;
std::array<HostFunction, FuncInterfaceEntries> FuncInterface{};
ComHandleType ComHandle = NoComHandle;
const void* ModuleInstance = nullptr;

ErrorTextFunction HostErrorTextFunction() {
  return reinterpret_cast<ErrorTextFunction>(FuncInterface[ErrorTextEntry]);
}

SendAndAnswerFunction HostSendAndAnswerFunction() {
  return reinterpret_cast<SendAndAnswerFunction>(FuncInterface[SendAndAnswerEntry]);
}

void DllProcessAttach(const void* moduleInstance) {
  ShowLineFunc = nullptr;
  ComHandle = NoComHandle;
  ModuleInstance = moduleInstance;
}

void DllProcessDetach() {
  if (SavedApplication != nullptr) {
    vcl::Application = SavedApplication;
    SavedApplication = nullptr;
  }
}

void SwapApplication(vcl::TApplication* application) {
  // A null object would leave the toolkit without an application; stay unswapped.
  if (SavedApplication != nullptr || application == nullptr) return;
  SavedApplication = vcl::Application;
  vcl::Application = application;
}

}  // namespace adc

extern "C" {

void _SetGetInterface(void* getInterface) { adc::GetInterface = getInterface; }

void _SetShowLineFunc(adc::ShowLineFunction showLine) { adc::ShowLineFunc = showLine; }

void _SetFuncInterface(const void* table, std::int32_t length) {
  if (table == nullptr || length <= 0) return;
  adc::FuncInterface.fill(nullptr);
  // Whole entries only: a length ending inside an entry must not leave half a
  // pointer behind for the channel to call.
  std::size_t entries = std::min(static_cast<std::size_t>(length) / sizeof(adc::HostFunction),
                                 adc::FuncInterfaceEntries);
  std::memcpy(adc::FuncInterface.data(), table, entries * sizeof(adc::HostFunction));
}

void _SetComHandle(adc::ComHandleType handle) { adc::ComHandle = handle; }

void _SetBasebandType(std::int32_t) {}

std::int32_t _CanRun() { return adc::FuncInterface[adc::SendAndAnswerEntry] != nullptr ? 1 : 0; }

}  // extern "C"

extern "C" {

void _ShowMDIChildForm(vcl::TApplication* application) { adc::SwapApplication(application); }

void _CloseMDIChildForm(vcl::TApplication* application) { adc::SwapApplication(application); }

}  // extern "C"
