#include "Dialogs.h"

#include "SystemPlatform.h"

namespace vcl {

MessageBoxResult MessageBox(const std::string& text, const std::string& caption, std::uint32_t style)
{
    return platform::ShowSystemMessageBox(text, caption, style);
}

}  // namespace vcl
