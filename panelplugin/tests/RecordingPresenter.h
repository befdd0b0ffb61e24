#pragma once
// A presenter that shows nothing and records what the toolkit asked of it.
#include <string>
#include <vector>

#include "Presenter.h"

namespace adcpaneltest {

struct MessageBoxCall {
    std::string text;
    std::string caption;
    std::uint32_t style;
};

class RecordingPresenter final : public vcl::Presenter {
public:
    vcl::PresenterStatus FormShown(vcl::ControlView& form) override;
    vcl::PresenterStatus FormClosed(vcl::ControlView& form) override;
    vcl::PresenterStatus FormDestroyed(vcl::ControlView& form) override;
    vcl::PresenterStatus PropertyChanged(vcl::ControlView& control, vcl::Property property) override;
    vcl::PresenterStatus MessageBox(const char* text, const char* caption, std::uint32_t style,
                                    vcl::MessageBoxResult* result) override;
    vcl::PresenterStatus Help(const char* keyword) override;

    std::vector<MessageBoxCall> messageBoxes;
    std::vector<std::string> helpKeywords;
    std::vector<std::string>
        events;  // "shown <caption>", "closed <name>", "destroyed <name>", "changed <name>"
    vcl::ControlView* lastShown = nullptr;
};

}  // namespace adcpaneltest
