#include "OutputFile.h"

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>

#include "FileTarget.h"
#include "ToolPlatform.h"

namespace fs = std::filesystem;

namespace adctools {

using adccard::FileTarget;
using adccard::ResolveFileTarget;

namespace {

std::string CannotWrite(const std::string& path, int error)
{
    return "cannot write " + path + ": " + std::strerror(error ? error : EIO);
}

// The written files not yet in place, for a run that ends without unwinding.
std::mutex uncommittedLock;
std::set<std::string>& Uncommitted()
{
    static std::set<std::string> paths;
    return paths;
}

std::string NewNameBeside(const std::string& target)
{
    static std::atomic<unsigned> counter{0};
    const fs::path path(target);
    const std::string name =
        "." + path.filename().string() + ".adcctl-" + std::to_string(counter++) + "-" +
        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000007);
    return (path.parent_path() / name).string();
}

// A new file beside `target`, with its name in `name`: null with errno set when
// none can be made.
std::FILE* CreateBeside(const std::string& target, std::string& name)
{
    for (int attempt = 0;; ++attempt) {
        name = NewNameBeside(target);
        errno = 0;
        if (std::FILE* file = CreateNewFile(name)) return file;
        if (errno != EEXIST || attempt == 8) return nullptr;
    }
}

// Written where it is, not replaced: what is not a plain file (links followed),
// and the system's special folders (/dev/stdout is a link to whatever standard
// output is).
bool InPlace(const std::string& path, const FileTarget& target)
{
    if (!target.Replaceable()) return true;
    return path.rfind("/dev/", 0) == 0 || path.rfind("/proc/", 0) == 0;
}

// Flushes and closes `file`: 0, or the error that stopped it.
int FlushAndClose(std::FILE* file)
{
    int error = 0;
    errno = 0;
    if (std::fflush(file) != 0) error = errno ? errno : EIO;
    if (std::fclose(file) != 0 && error == 0) error = errno ? errno : EIO;
    return error;
}

}  // namespace

OutputFile::OutputFile(std::string path) : path_(std::move(path)) {}

OutputFile::~OutputFile()
{
    if (open_) std::fclose(open_);
    if (!temporary_.empty()) {
        std::error_code ec;
        fs::remove(temporary_, ec);
        const std::lock_guard<std::mutex> lock(uncommittedLock);
        Uncommitted().erase(temporary_);
    }
}

void OutputFile::RemoveUncommitted()
{
    const std::lock_guard<std::mutex> lock(uncommittedLock);
    for (const std::string& path : Uncommitted()) {
        std::error_code ec;
        fs::remove(path, ec);
    }
    Uncommitted().clear();
}

bool OutputFile::SameAs(const OutputFile& other) const
{
    if (!Wanted() || !other.Wanted()) return false;
    if (IsStandardOutput() || other.IsStandardOutput()) return IsStandardOutput() && other.IsStandardOutput();
    std::error_code ec;
    if (fs::equivalent(path_, other.path_, ec)) return true;
    const fs::path a = fs::absolute(path_, ec).lexically_normal(),
                   b = fs::absolute(other.path_, ec).lexically_normal();
    return a == b;
}

bool OutputFile::Check(std::string& why)
{
    if (!Wanted() || IsStandardOutput()) return true;
    const FileTarget target = ResolveFileTarget(path_);
    if (target.kind == FileTarget::Kind::kFolder) {
        why = CannotWrite(path_, EISDIR);
        return false;
    }
    if (InPlace(path_, target)) {
        // Opened once: a FIFO's reader would take a first open and close for
        // the end of the data, and a second open would wait for a reader for good.
        errno = 0;
        open_ = std::fopen(path_.c_str(), "wb");
        if (!open_) {
            why = CannotWrite(path_, errno);
            return false;
        }
        inPlace_ = true;
        return true;
    }
    // Through a link, the file it leads to is the one replaced.
    target_ = target.path;
    std::error_code ec;
    if (target.kind == FileTarget::Kind::kRegular) {
        // An existing file this user may not write is not replaced behind its back.
        errno = 0;
        std::FILE* probe = std::fopen(target_.c_str(), "ab");
        if (!probe) {
            why = CannotWrite(path_, errno);
            return false;
        }
        std::fclose(probe);
    }
    // The folder must take the new file beside it; the trial leaves nothing.
    std::string trial;
    std::FILE* file = CreateBeside(target_, trial);
    if (!file) {
        why = CannotWrite(path_, errno);
        return false;
    }
    std::fclose(file);
    fs::remove(trial, ec);
    return true;
}

bool OutputFile::Append(std::string_view bytes, std::ostream& standardOutput, std::string& why)
{
    if (IsStandardOutput()) {
        errno = 0;
        standardOutput.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        standardOutput.flush();
        if (!standardOutput) {
            why = "cannot write standard output: " + std::string(std::strerror(errno ? errno : EIO));
            return false;
        }
        return true;
    }
    if (!open_ && !inPlace_ && temporary_.empty()) {
        // Known before it exists, for a run that ends while it is written.
        const std::lock_guard<std::mutex> lock(uncommittedLock);
        std::string temporary;
        open_ = CreateBeside(target_, temporary);
        if (!open_) {
            why = CannotWrite(path_, errno);
            return false;
        }
        Uncommitted().insert(temporary);
        temporary_ = temporary;
        // A file replaced keeps who may read it.
        std::error_code ec;
        if (const fs::file_status was = fs::status(target_, ec); fs::is_regular_file(was))
            fs::permissions(temporary_, was.permissions(), ec);
    }
    if (!open_) {
        why = CannotWrite(path_, EBADF);
        return false;
    }
    errno = 0;
    int error = std::fwrite(bytes.data(), 1, bytes.size(), open_) == bytes.size() ? 0 : (errno ? errno : EIO);
    // What is not a plain file is read as it comes: a FIFO's reader sees each part.
    if (error == 0 && inPlace_ && std::fflush(open_) != 0) error = errno ? errno : EIO;
    if (error != 0) {
        why = CannotWrite(path_, error);
        return false;
    }
    return true;
}

bool OutputFile::Close(std::string& why)
{
    if (IsStandardOutput() || !open_) return true;
    std::FILE* file = open_;
    open_ = nullptr;
    if (const int error = FlushAndClose(file)) {
        why = CannotWrite(path_, error);
        return false;
    }
    return true;
}

bool OutputFile::Write(const std::string& text, std::ostream& standardOutput, std::string& why)
{
    return Append(text, standardOutput, why) && Close(why);
}

bool OutputFile::Commit(std::string& why)
{
    if (!Close(why)) return false;
    if (temporary_.empty()) return true;
    const std::lock_guard<std::mutex> lock(uncommittedLock);
    std::error_code ec;
    fs::rename(temporary_, target_, ec);
    if (ec) {
        why = CannotWrite(path_, ec.value());
        return false;
    }
    Uncommitted().erase(temporary_);
    temporary_.clear();
    return true;
}

}  // namespace adctools
