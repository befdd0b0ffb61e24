#pragma once
#include <cstdint>
#include <string>

#include "Presenter.h"

namespace vcl {

// A modal message box with no owner window (style: MessageBoxStyle bits).
// Returns the button pressed, MessageBoxResult::None when none could be shown
// (for instance with a headless application).
MessageBoxResult MessageBox(const std::string& text, const std::string& caption, std::uint32_t style);

}  // namespace vcl
