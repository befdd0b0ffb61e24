#pragma once
// The host's main window: an MDI-frame-like window whose client area holds the
// panel, with the status line area under it, and a small window that tells which
// help topic a panel asked for.

#include <functional>
#include <string>

class Fl_Browser;
class Fl_Double_Window;
class Fl_Group;
class Fl_Window;
class Fl_Box;
class Fl_Widget;

namespace adchost {

struct StatusLine;

class HostWindow {
public:
    static constexpr const char* kTitle = "ADC Panel Host";

    HostWindow(int width, int height);
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    Fl_Double_Window& Window() { return *window_; }
    Fl_Group& ClientArea() { return *client_; }
    Fl_Browser& StatusList() { return *status_; }

    // Lists a status line (flag 0 lines and the host's own are marked) and draws it at once.
    void AddStatusLine(const StatusLine& line);
    // The frame's title shows the maximized panel's caption, as an MDI frame does.
    void SetPanelCaption(const std::string& utf8Caption);
    const std::string& Title() const { return title_; }
    // Opens (or updates) the help window for a keyword "file.chm::/topic#anchor".
    void ShowHelpTopic(const std::string& keyword);
    Fl_Window* HelpWindow() { return help_; }
    const std::string& HelpText() const { return helpText_; }

    // Called when the user closes the window, before it is hidden.
    void SetCloseHandler(std::function<void()> handler) { onClose_ = std::move(handler); }

    // What a status line looks like in the list.
    static std::string StatusListText(const StatusLine& line);

private:
    static void OnWindowClose(Fl_Widget* w, void* data);

    Fl_Double_Window* window_ = nullptr;
    Fl_Group* client_ = nullptr;
    Fl_Browser* status_ = nullptr;
    Fl_Window* help_ = nullptr;
    Fl_Box* helpBox_ = nullptr;
    std::string title_;
    std::string helpText_;
    std::function<void()> onClose_;
};

}  // namespace adchost
