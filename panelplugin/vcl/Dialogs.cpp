#include "Dialogs.h"

#include "Application.h"
#include "SystemPlatform.h"

namespace vcl {

MessageBoxResult MessageBox(const std::string& text, const std::string& caption, std::uint32_t style)
{
    // A presenter lent to the application shows the box in place of the system
    // (a host's window, or a test).
    if (Presenter* presenter = Application->GetPresenter()) {
        MessageBoxResult result = MessageBoxResult::None;
        if (presenter->MessageBox(text.c_str(), caption.c_str(), style, &result) != PresenterStatus::Ok)
            return MessageBoxResult::None;
        return result;
    }
    return platform::ShowSystemMessageBox(text, caption, style);
}

}  // namespace vcl
