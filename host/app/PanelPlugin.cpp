/*
 * Opens the plug-in file, resolves its entry points and releases it again. Load starts from an
 * unloaded state, checks the file, opens it and then looks up each name; any failure leaves an
 * error text and no module. The call wrappers in the header use the resolved pointers unchecked,
 * so they may be called only while Loaded() is true.
 */
#include "PanelPlugin.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <type_traits>

#include "PluginFile.h"

namespace adchost {

PanelPlugin::~PanelPlugin() { Unload(); }

bool PanelPlugin::Load(const std::string& path)
{
    Unload();
    path_ = path;
    error_.clear();
    // A bare file name would send the loader through the library search path; the
    // user means the file of that name here.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    std::string wrong;
    if (!IsWholeSharedObject(file, wrong)) {
        error_ = "cannot load the panel plug-in " + path + ": " + wrong;
        return false;
    }
    // RTLD_LOCAL keeps the plug-in's copy of the toolkit apart from the host's.
    module_ = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module_ == nullptr) {
        const char* why = ::dlerror();
        error_ = "cannot load the panel plug-in " + path + ": " + (why ? why : "unknown error");
        return false;
    }
    std::string missing;
    // Casts the symbol to the type of the member it fills; nothing checks that the plug-in's
    // signature agrees. Missing names are gathered rather than stopping at the first, giving for
    // example "it lacks _CanRun, _FADC".
    auto find = [&](const char* name, auto& slot) {
        void* symbol = ::dlsym(module_, name);
        if (symbol == nullptr) missing += std::string(missing.empty() ? "" : ", ") + name;
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(symbol);
    };
    find("_SetGetInterface", setGetInterface_);
    find("_SetShowLineFunc", setShowLineFunc_);
    find("_SetFuncInterface", setFuncInterface_);
    find("_SetComHandle", setComHandle_);
    find("_SetBasebandType", setBasebandType_);
    find("_CanRun", canRun_);
    find("_ShowMDIChildForm", show_);
    find("_CloseMDIChildForm", close_);
    // This symbol is a variable, not a function: panel_ holds its address, so Panel() sees its
    // current value at each call.
    find("_FADC", panel_);
    if (!missing.empty()) {
        error_ = path + " is no panel plug-in: it lacks " + missing;
        Unload();
        return false;
    }
    return true;
}

void PanelPlugin::Unload()
{
    if (module_ != nullptr) ::dlclose(module_);
    module_ = nullptr;
    panel_ = nullptr;
}

std::string PanelPlugin::DefaultPath()
{
    char buffer[PATH_MAX];
    // readlink adds no terminating null, so the string below is built from the returned length.
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return kFileName;
    std::string exe(buffer, static_cast<std::size_t>(n));
    auto slash = exe.rfind('/');
    // Keeps the slash: "/opt/x/host" gives "/opt/x/ADC.so".
    return exe.substr(0, slash + 1) + kFileName;
}

}  // namespace adchost
