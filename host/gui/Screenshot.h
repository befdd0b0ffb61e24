#pragma once
// Saves what a shown window displays as a PNG file.

#include <string>

class Fl_Window;

namespace adchost {

// Reads the window's pixels back from the display and writes them to `path`.
// False with `error` set when the window is not shown or the file cannot be written.
bool SaveWindowPng(Fl_Window& window, const std::string& path, std::string& error);

}  // namespace adchost
