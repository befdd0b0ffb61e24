#pragma once
// The host with its window: the frame, the FLTK presenter lent through the host's
// application object, the status lines listed as they come, the panel shown in
// the frame and closed through the plug-in when the frame is closed.

#include <memory>

#include "FltkPresenter.h"
#include "HostWindow.h"
#include "PanelHost.h"

namespace vcl {
class TApplication;
}

namespace adchost {

class HostSession {
public:
    static constexpr int kWidth = 960;
    static constexpr int kHeight = 760;

    // `host` must be attached and outlive the session.
    explicit HostSession(PanelHost& host);
    ~HostSession();
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    // Shows the frame, then the panel in it (which opens the sensors and takes a
    // first reading).
    void Show();
    // Closes the panel through the plug-in, as closing the frame does. Idempotent.
    void ClosePanel();

    HostWindow& Window() { return window_; }
    FltkPresenter& Presenter() { return presenter_; }

private:
    PanelHost& host_;
    vcl::TApplication* application_;
    HostWindow window_;
    FltkPresenter presenter_;
    bool panelOpen_ = false;
};

}  // namespace adchost
