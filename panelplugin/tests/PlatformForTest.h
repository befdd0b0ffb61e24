#pragma once
// What the panel tests need of the operating system, one implementation per
// platform (chosen by the build): the test program's own path, the platform's
// last-error value, and a module loaded and inspected as a host does.
#include <set>
#include <string>

namespace adcpaneltest {

// Full path of the running test program.
std::string OwnExecutablePath();

// The running test program's process id.
int ProcessId();

// Leaves `code` behind as the calling thread's last system error, as a failing
// host call would.
void SetLastSystemError(int code);

// A failure code every system knows (a file that is not there) and the text the
// toolkit's SysErrorMessage must give for it.
int FileNotFoundError();
std::string FileNotFoundText();

// Whether the system shows a message box of its own when the toolkit has no
// presenter.
bool SystemHasMessageBox();

// Names the module file exports, and the subset of them that are variables
// rather than functions.
std::set<std::string> ExportedNames(const std::string& file);
std::set<std::string> ExportedDataNames(const std::string& file);

// A module loaded through the platform's dynamic loader.
class LoadedModule {
public:
    LoadedModule() = default;
    ~LoadedModule() { Close(); }
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    // False with Error() set when the module cannot be loaded.
    bool Open(const std::string& file);
    void Close();
    bool IsOpen() const { return handle_ != nullptr; }
    // The address of an exported name, null when there is none.
    void* Symbol(const char* name) const;
    const std::string& Error() const { return error_; }

private:
    void* handle_ = nullptr;
    std::string error_;
};

}  // namespace adcpaneltest
