#include "HostSession.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>

#include "Application.h"

namespace adchost {

HostSession::HostSession(PanelHost& host)
    : host_(host),
      application_(vcl::Application),
      window_(kWidth, kHeight),
      presenter_(
          window_.ClientArea(),
          FltkPresenter::Hooks{[this](const std::string& caption) { window_.SetPanelCaption(caption); },
                               [this](const std::string& keyword) { window_.ShowHelpTopic(keyword); }})
{
    application_->SetPresenter(&presenter_);
    for (const StatusLine& line : host_.StatusLines()) window_.AddStatusLine(line);
    host_.SetStatusListener([this](const StatusLine& line) { window_.AddStatusLine(line); });
    window_.SetCloseHandler([this] { ClosePanel(); });
}

HostSession::~HostSession()
{
    ClosePanel();
    host_.SetStatusListener(nullptr);
    if (application_->GetPresenter() == &presenter_) application_->SetPresenter(nullptr);
}

void HostSession::Show()
{
    window_.Window().show();
    Fl::flush();
    panelOpen_ = true;
    host_.Show(application_);
}

void HostSession::ClosePanel()
{
    if (!panelOpen_) return;
    panelOpen_ = false;
    host_.Close(application_);
}

}  // namespace adchost
