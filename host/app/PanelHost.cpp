/*
 * Binds one loaded plug-in to one connection and manages its panel. Attach loads the file and then
 * hands over the table, callback and handle; Detach takes everything back in an order that keeps
 * plug-in code loaded while it is still needed. Status lines arrive through a static callback that
 * finds its object in boundHost, which is why only one host can be bound.
 */
#include "PanelHost.h"

namespace adchost {

namespace {

// The show-line callback carries no context: it reaches the bound host here.
PanelHost* boundHost = nullptr;

}  // namespace

PanelHost::~PanelHost() { Detach(); }

void PanelHost::ShowLine(const char* text, std::uint8_t flag)
{
    if (boundHost == nullptr) return;
    boundHost->lines_.push_back({text != nullptr ? text : "", flag});
    // The listener receives a reference into lines_, so it must copy the line if it needs it after
    // the list changes.
    if (boundHost->listener_) boundHost->listener_(boundHost->lines_.back());
}

bool PanelHost::Attach(const std::string& pluginPath, AtChannel& channel, bool lendErrorText)
{
    error_.clear();
    if (boundHost != nullptr && boundHost != this) {
        error_ = "another panel host is bound to a plug-in already";
        return false;
    }
    // Attaching again on the same host first drops the old binding.
    Detach();
    if (!plugin_.Load(pluginPath)) {
        error_ = plugin_.Error();
        return false;
    }
    // Set before the callback is handed over, so a line shown during the calls below is already
    // recorded.
    boundHost = this;
    channel_ = &channel;
    comHandle_ = RegisterConnection(channel);
    table_ = MakeFunctionTable();
    if (!lendErrorText) table_[kErrorTextEntry] = nullptr;
    plugin_.SetGetInterface(nullptr);
    // The length is passed in bytes, not in entries.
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
        if (PanelShown()) plugin_.CloseMDIChildForm(application_);
        plugin_.SetShowLineFunc(nullptr);
        plugin_.Unload();
    }
    // Follows the unload, so the plug-in never runs with a handle that is no longer registered.
    if (comHandle_ != -1) UnregisterConnection(comHandle_);
    comHandle_ = -1;
    channel_ = nullptr;
    if (boundHost == this) boundHost = nullptr;
    application_ = nullptr;
}

bool PanelHost::CanRun() const { return plugin_.Loaded() && plugin_.CanRun(); }

void PanelHost::Show(vcl::TApplication* application)
{
    if (!plugin_.Loaded()) return;
    // Kept so that Detach can close the panel with the same application object.
    application_ = application;
    plugin_.ShowMDIChildForm(application);
}

void PanelHost::Close(vcl::TApplication* application)
{
    if (plugin_.Loaded()) plugin_.CloseMDIChildForm(application);
}

// Loaded must be tested first: Panel reads through a pointer that is null without a plug-in.
bool PanelHost::PanelShown() const { return plugin_.Loaded() && plugin_.Panel() != nullptr; }

}  // namespace adchost
