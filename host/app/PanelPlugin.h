#pragma once
// The panel plug-in file, loaded through the dynamic loader, and its nine entry
// points found under their exact names.

#include <cstdint>
#include <string>

#include "HostInterface.h"

namespace vcl {
class TApplication;
}

namespace adchost {

class PanelPlugin {
public:
    static constexpr const char* kFileName = "ADC.so";

    PanelPlugin() = default;
    ~PanelPlugin();
    PanelPlugin(const PanelPlugin&) = delete;
    PanelPlugin& operator=(const PanelPlugin&) = delete;

    // Loads the file at `path` (a bare name is a file in the current directory, not
    // a library to search for) and finds every entry point. False with Error() set
    // when the file is no whole shared object of the host's architecture (checked
    // before the loader sees it), cannot be loaded or lacks an entry point; nothing
    // stays loaded then.
    bool Load(const std::string& path);
    // Unloads the file; the plug-in puts its own application object back.
    void Unload();
    bool Loaded() const { return module_ != nullptr; }
    const std::string& Error() const { return error_; }
    const std::string& Path() const { return path_; }

    void SetGetInterface(void* p) const { setGetInterface_(p); }
    void SetShowLineFunc(adcpanel::ShowLineFunction f) const { setShowLineFunc_(f); }
    void SetFuncInterface(const void* table, std::int32_t length) const { setFuncInterface_(table, length); }
    void SetComHandle(adcpanel::ComHandleType handle) const { setComHandle_(handle); }
    void SetBasebandType(std::int32_t type) const { setBasebandType_(type); }
    bool CanRun() const { return canRun_() != 0; }
    void ShowMDIChildForm(vcl::TApplication* app) const { show_(app); }
    void CloseMDIChildForm(vcl::TApplication* app) const { close_(app); }
    // The plug-in's panel pointer; non-null while a panel is shown.
    void* Panel() const { return *panel_; }

    // The file a host loads by default: ADC.so beside the running executable.
    static std::string DefaultPath();

private:
    void* module_ = nullptr;
    std::string path_;
    std::string error_;
    void (*setGetInterface_)(void*) = nullptr;
    void (*setShowLineFunc_)(adcpanel::ShowLineFunction) = nullptr;
    void (*setFuncInterface_)(const void*, std::int32_t) = nullptr;
    void (*setComHandle_)(adcpanel::ComHandleType) = nullptr;
    void (*setBasebandType_)(std::int32_t) = nullptr;
    std::int32_t (*canRun_)() = nullptr;
    void (*show_)(vcl::TApplication*) = nullptr;
    void (*close_)(vcl::TApplication*) = nullptr;
    void** panel_ = nullptr;
};

}  // namespace adchost
