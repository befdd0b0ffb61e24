#include "HostSession.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>

#include "Application.h"

// Last: the X11 headers define names (None, KeyPress) that the others use.
#include <FL/x.H>

namespace adchost {

namespace {

HostSession* activeSession = nullptr;

// What a person does to the panel: each may run panel code that talks to the phone.
bool IsInput(int event)
{
    switch (event) {
    case FL_PUSH:
    case FL_RELEASE:
    case FL_DRAG:
    case FL_MOUSEWHEEL:
    case FL_KEYBOARD:
    case FL_KEYUP:
    case FL_SHORTCUT:
    case FL_PASTE:
    case FL_DND_ENTER:
    case FL_DND_DRAG:
    case FL_DND_LEAVE:
    case FL_DND_RELEASE:
        return true;
    default:
        return false;
    }
}

// Counts a call into the plug-in for as long as it lasts.
struct InPlugin {
    explicit InPlugin(int& depth) : depth_(depth) { ++depth_; }
    ~InPlugin() { --depth_; }
    int& depth_;
};

}  // namespace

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
    activeSession = this;
    Fl::event_dispatch(&HostSession::Dispatch);
    if (AtChannel* channel = host_.Channel())
        channel->SetWaitService({[this] { return ServeWhileWaiting(); },
                                 fl_display != nullptr ? ConnectionNumber(fl_display) : -1});
}

HostSession::~HostSession()
{
    ClosePanel();
    if (AtChannel* channel = host_.Channel()) channel->SetWaitService({});
    Fl::event_dispatch(nullptr);
    activeSession = nullptr;
    host_.SetStatusListener(nullptr);
    if (application_->GetPresenter() == &presenter_) application_->SetPresenter(nullptr);
}

void HostSession::Show()
{
    window_.Window().show();
    Fl::flush();
    panelOpen_ = true;
    {
        InPlugin call(inPlugin_);
        host_.Show(application_);
    }
    CloseIfAsked();
}

void HostSession::ClosePanel()
{
    if (!panelOpen_) return;
    if (inPlugin_ > 0) {
        closing_ = true;
        return;
    }
    panelOpen_ = false;
    InPlugin call(inPlugin_);
    host_.Close(application_);
}

void HostSession::CloseIfAsked()
{
    if (closing_ && inPlugin_ == 0) ClosePanel();
}

bool HostSession::ServeWhileWaiting()
{
    if (closing_) return false;
    if (serving_) return true;
    serving_ = true;
    Fl::check();
    // What the events damaged is drawn now, not at the next wait.
    Fl::flush();
    serving_ = false;
    return !closing_;
}

int HostSession::Dispatch(int event, Fl_Window* window)
{
    HostSession* self = activeSession;
    if (self == nullptr || !IsInput(event)) return Fl::handle_(event, window);
    // Inside an exchange's wait no new exchange may start: the input is dropped.
    if (self->serving_) return 1;
    int handled = 0;
    {
        // A person's input may run panel code: a new action, tried afresh.
        self->host_.BeginAction();
        InPlugin call(self->inPlugin_);
        handled = Fl::handle_(event, window);
    }
    self->CloseIfAsked();
    return handled;
}

}  // namespace adchost
