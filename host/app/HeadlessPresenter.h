#pragma once
// A presenter that shows nothing: it keeps track of the shown form so that the host
// can read and drive it, and records message boxes and help requests.

#include <string>
#include <vector>

#include "Presenter.h"

namespace adchost {

class HeadlessPresenter final : public vcl::Presenter {
public:
    vcl::PresenterStatus FormShown(vcl::ControlView& form) override;
    vcl::PresenterStatus FormClosed(vcl::ControlView& form) override;
    vcl::PresenterStatus FormDestroyed(vcl::ControlView& form) override;
    vcl::PresenterStatus PropertyChanged(vcl::ControlView& control, vcl::Property property) override;
    vcl::PresenterStatus MessageBox(const char* text, const char* caption, std::uint32_t style,
                                    vcl::MessageBoxResult* result) override;
    vcl::PresenterStatus Help(const char* keyword) override;

    // The form shown last and not yet destroyed, or null.
    vcl::ControlView* Form() const { return form_; }
    const std::vector<std::string>& Messages() const { return messages_; }
    const std::vector<std::string>& HelpRequests() const { return help_; }

private:
    vcl::ControlView* form_ = nullptr;
    std::vector<std::string> messages_;
    std::vector<std::string> help_;
};

}  // namespace adchost

namespace adchost {

// What a help keyword asks for, for a person: "file.chm::/dir/page.html#anchor"
// gives "help topic dir/page.html#anchor in help file file.chm".
std::string DescribeHelpRequest(const std::string& keyword);

}  // namespace adchost
