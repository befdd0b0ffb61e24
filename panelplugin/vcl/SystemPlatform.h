#pragma once
// The one seam between the toolkit and the operating system. Each platform's
// build compiles exactly one implementation of these functions; no caller knows
// which. None of them throws.
#include <cstdint>
#include <string>

#include "Presenter.h"

namespace vcl::platform {

// Full path of the running executable; empty when it cannot be found.
std::string ExecutableFileName();

// Full path of the module (executable or shared library) whose instance handle is
// `moduleInstance`; empty when it cannot be found. A null handle names the
// executable.
std::string ModuleFileName(const void* moduleInstance);

// The calling thread's last error code and the system's raw text for a code
// (empty when the system has none).
int LastErrorCode();
std::string ErrorCodeText(int errorCode);

// Shows the system's modal message box with no owner window and returns the
// button pressed; MessageBoxResult::None when none could be shown, and always
// where the system has none (Linux). `text` and `caption` are CP1252.
MessageBoxResult ShowSystemMessageBox(const std::string& text, const std::string& caption,
                                      std::uint32_t style);

}  // namespace vcl::platform
