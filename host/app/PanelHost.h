#pragma once
// The host's side of the plug-in contract: loads the panel plug-in, lends it the
// function table (error text, send-and-answer), the show-line callback and the
// communication handle of one connection, and shows and closes its panel.
//
// The plug-in calls back only on the thread that calls Show, Close and the panel's
// events (the GUI thread). One PanelHost is bound to a plug-in at a time.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AtChannel.h"
#include "ExchangeBrake.h"
#include "HostFunctions.h"
#include "PanelPlugin.h"

namespace adchost {

struct StatusLine {
    std::string text;
    std::uint8_t flag = 0;
    // Set for a line of the host's own, what the connection told (AtNotice), with
    // its kind; unset for the plug-in's lines.
    std::optional<AtNotice::Kind> host;
};

// A status line as a person reads it, on one line (UTF-8): the plug-in's lines as
// they are ("(!) " before a flag-0 line), the host's behind "[host] ", an
// unsolicited line as "unsolicited: " and the phone's text.
std::string ShownStatusLine(const StatusLine& line);

class PanelHost {
public:
    PanelHost() = default;
    ~PanelHost();
    PanelHost(const PanelHost&) = delete;
    PanelHost& operator=(const PanelHost&) = delete;

    // Loads `pluginPath` and binds it to `channel`, which must outlive the binding.
    // False with Error() set when the file is no usable plug-in, or when another
    // PanelHost is bound already. Without `lendErrorText` the table's entry 3 stays
    // null, as with a host that has no error-text function. The plug-in reaches the
    // channel through an ExchangeBrake; the channel's notices become status lines
    // of the host's own.
    bool Attach(const std::string& pluginPath, AtChannel& channel, bool lendErrorText = true);
    // Closes a shown panel (as Close does, with the application it was shown
    // with), unbinds and unloads the plug-in.
    void Detach();
    bool Attached() const { return plugin_.Loaded(); }
    const std::string& Error() const { return error_; }

    // The plug-in's own answer whether the panel can work.
    bool CanRun() const;
    // The connection the plug-in talks through; null when not attached.
    AtChannel* Channel() const { return channel_; }
    std::int32_t ComHandle() const { return comHandle_; }

    // _ShowMDIChildForm and _CloseMDIChildForm with the host's application object.
    // Each is a new action of the panel's (BeginAction).
    void Show(vcl::TApplication* application);
    void Close(vcl::TApplication* application);
    // A person acts on the panel: exchanges given up after failures are tried again.
    void BeginAction();
    // Commands the panel asked for that were given up, unsent (ExchangeBrake).
    int CommandsGivenUp() const { return brake_ ? brake_->CommandsGivenUp() : 0; }
    bool PanelShown() const;

    // Every status line the plug-in showed, in order.
    const std::vector<StatusLine>& StatusLines() const { return lines_; }
    void ClearStatusLines() { lines_.clear(); }
    // Called for each new status line, after it was recorded.
    void SetStatusListener(std::function<void(const StatusLine&)> listener)
    {
        listener_ = std::move(listener);
    }

private:
    static void ShowLine(const char* text, std::uint8_t flag);
    void Record(StatusLine line);

    PanelPlugin plugin_;
    std::array<void*, kFunctionTableEntries> table_{};
    std::int32_t comHandle_ = -1;
    AtChannel* channel_ = nullptr;
    std::unique_ptr<ExchangeBrake> brake_;
    vcl::TApplication* application_ = nullptr;  // the one the panel was shown with
    std::string error_;
    std::vector<StatusLine> lines_;
    std::function<void(const StatusLine&)> listener_;
};

}  // namespace adchost
