#include "PanelHost.h"

#include "Cp1252.h"

namespace adchost {

namespace {

// The show-line callback carries no context: it reaches the bound host here.
PanelHost* boundHost = nullptr;

}  // namespace

std::string ShownStatusLine(const StatusLine& line)
{
    if (line.host) {
        const std::string text = Cp1252ToPrintableLine(line.text);
        return "[host] " + (*line.host == AtNotice::Kind::Unsolicited ? "unsolicited: " + text : text);
    }
    const std::string text = Cp1252ToPrintableLine(line.text);
    return line.flag == 0 ? "(!) " + text : text;
}

PanelHost::~PanelHost() { Detach(); }

void PanelHost::Record(StatusLine line)
{
    lines_.push_back(std::move(line));
    if (listener_) listener_(lines_.back());
}

void PanelHost::ShowLine(const char* text, std::uint8_t flag)
{
    if (boundHost == nullptr) return;
    boundHost->Record({text != nullptr ? text : "", flag, std::nullopt});
}

bool PanelHost::Attach(const std::string& pluginPath, AtChannel& channel, bool lendErrorText)
{
    error_.clear();
    if (boundHost != nullptr && boundHost != this) {
        error_ = "another panel host is bound to a plug-in already";
        return false;
    }
    Detach();
    if (!plugin_.Load(pluginPath)) {
        error_ = plugin_.Error();
        return false;
    }
    boundHost = this;
    channel_ = &channel;
    auto tell = [this](const AtNotice& notice) { Record({notice.text, 1, notice.kind}); };
    channel.SetNoticeListener(tell);
    brake_ = std::make_unique<ExchangeBrake>(channel, tell);
    comHandle_ = RegisterConnection(*brake_);
    table_ = MakeFunctionTable();
    if (!lendErrorText) table_[kErrorTextEntry] = nullptr;
    plugin_.SetGetInterface(nullptr);
    plugin_.SetFuncInterface(table_.data(), static_cast<std::int32_t>(sizeof table_));
    plugin_.SetShowLineFunc(&PanelHost::ShowLine);
    plugin_.SetComHandle(comHandle_);
    plugin_.SetBasebandType(0);
    return true;
}

void PanelHost::Detach()
{
    if (plugin_.Loaded()) {
        // The host's application owns the panel: it must go before the code that
        // made it is unloaded.
        if (PanelShown()) {
            BeginAction();
            plugin_.CloseMDIChildForm(application_);
        }
        plugin_.SetShowLineFunc(nullptr);
        plugin_.Unload();
    }
    if (comHandle_ != -1) UnregisterConnection(comHandle_);
    comHandle_ = -1;
    if (channel_ != nullptr) channel_->SetNoticeListener({});
    brake_.reset();
    channel_ = nullptr;
    if (boundHost == this) boundHost = nullptr;
    application_ = nullptr;
}

bool PanelHost::CanRun() const { return plugin_.Loaded() && plugin_.CanRun(); }

void PanelHost::BeginAction()
{
    if (brake_) brake_->Release();
}

void PanelHost::Show(vcl::TApplication* application)
{
    if (!plugin_.Loaded()) return;
    application_ = application;
    BeginAction();
    plugin_.ShowMDIChildForm(application);
}

void PanelHost::Close(vcl::TApplication* application)
{
    if (!plugin_.Loaded()) return;
    BeginAction();
    plugin_.CloseMDIChildForm(application);
}

// Loaded must be tested first: Panel reads through a pointer that is null without a plug-in.
bool PanelHost::PanelShown() const { return plugin_.Loaded() && plugin_.Panel() != nullptr; }

}  // namespace adchost
