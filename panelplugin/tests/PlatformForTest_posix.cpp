/*
 * Implements the test helpers with /proc, errno, the nm tool and the dlopen family. Both export
 * queries filter one list that DynamicSymbols gets by running nm on the file, so they inspect a
 * module without loading it. LoadedModule owns at most one dlopen handle, which Close gives back.
 */
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "PlatformForTest.h"

namespace adcpaneltest {

std::string OwnExecutablePath()
{
    char path[4096] = {};
    // readlink writes no terminating null, so the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

int ProcessId() { return static_cast<int>(getpid()); }

void SetLastSystemError(int code) { errno = code; }

int FileNotFoundError() { return ENOENT; }
std::string FileNotFoundText() { return std::strerror(ENOENT); }

namespace {

// name -> nm's one-letter type of every defined dynamic symbol.
std::set<std::pair<std::string, char>> DynamicSymbols(const std::string& file)
{
    std::set<std::pair<std::string, char>> symbols;
    std::string command = "nm -D --defined-only --format=posix '" + file + "'";
    FILE* pipe = popen(command.c_str(), "r");
    // An empty set also results when nm prints nothing, so a caller cannot tell a failure from a
    // module without exports.
    if (pipe == nullptr) return symbols;
    char line[4096];
    while (fgets(line, sizeof line, pipe) != nullptr) {
        std::string text(line);
        const std::size_t blank = text.find(' ');
        // A line reads name, type, value, size: "_FADC B 4010 8" gives the pair _FADC and B. Lines
        // without a blank, or with nothing after it, are skipped.
        if (blank == std::string::npos || blank + 1 >= text.size()) continue;
        symbols.emplace(text.substr(0, blank), text[blank + 1]);
    }
    pclose(pipe);
    return symbols;
}

}  // namespace

bool SystemHasMessageBox() { return false; }

std::set<std::string> ExportedNames(const std::string& file)
{
    std::set<std::string> names;
    for (const auto& [name, type] : DynamicSymbols(file)) names.insert(name);
    return names;
}

std::set<std::string> ExportedDataNames(const std::string& file)
{
    std::set<std::string> names;
    // These letters are nm's data, bss, read-only and small-data sections; functions carry T and
    // drop out.
    for (const auto& [name, type] : DynamicSymbols(file))
        if (std::strchr("BbDdGgRrSs", type) != nullptr) names.insert(name);
    return names;
}

bool LoadedModule::Open(const std::string& file)
{
    Close();
    // RTLD_NOW makes an unresolved symbol fail here instead of at a later call, and RTLD_LOCAL
    // keeps the module's names out of the lookups of libraries loaded afterwards.
    handle_ = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* why = dlerror();
        // dlerror may return null, which must not reach the string. A later success does not clear
        // the text, so read it only after a failed Open.
        error_ = why != nullptr ? why : "dlopen failed";
    }
    return handle_ != nullptr;
}

void LoadedModule::Close()
{
    if (handle_ != nullptr) dlclose(handle_);
    // Clearing the handle makes a second Close, such as the destructor's, do nothing.
    handle_ = nullptr;
}

void* LoadedModule::Symbol(const char* name) const
{
    return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
}

}  // namespace adcpaneltest
