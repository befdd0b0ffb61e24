#pragma once
// The host with its window: the frame, the FLTK presenter lent through the host's
// application object, the status lines listed as they come, the panel shown in
// the frame and closed through the plug-in when the frame is closed.
//
// The plug-in's calls block until the phone has answered. While an exchange waits,
// the session runs the window's events through the connection's wait service, so
// the window keeps drawing and reacting; input meant for the panel is dropped
// then, so that no second exchange starts inside the first. Closing the window
// during a call into the plug-in gives up the exchanges still to come (they fail
// at once) and closes the panel as soon as that call has returned.

#include <memory>

#include "FltkPresenter.h"
#include "HostWindow.h"
#include "PanelHost.h"

class Fl_Window;

namespace vcl {
class TApplication;
}

namespace adchost {

class HostSession {
public:
    static constexpr int kWidth = 960;
    static constexpr int kHeight = 760;

    // `host` must be attached and outlive the session; one session at a time.
    explicit HostSession(PanelHost& host);
    ~HostSession();
    HostSession(const HostSession&) = delete;
    HostSession& operator=(const HostSession&) = delete;

    // Shows the frame, then the panel in it (which opens the sensors and takes a
    // first reading).
    void Show();
    // Closes the panel through the plug-in, as closing the frame does; during a
    // call into the plug-in, once that has returned. Idempotent.
    void ClosePanel();
    // True once the frame was closed while the plug-in was busy: what the phone
    // is still asked ends at once.
    bool Closing() const { return closing_; }

    HostWindow& Window() { return window_; }
    FltkPresenter& Presenter() { return presenter_; }

private:
    static int Dispatch(int event, Fl_Window* window);
    bool ServeWhileWaiting();
    void CloseIfAsked();

    PanelHost& host_;
    vcl::TApplication* application_;
    HostWindow window_;
    FltkPresenter presenter_;
    bool panelOpen_ = false;
    int inPlugin_ = 0;      // calls into the plug-in under way
    bool serving_ = false;  // the window's events run inside an exchange's wait
    bool closing_ = false;  // the frame was closed during a call into the plug-in
};

}  // namespace adchost
