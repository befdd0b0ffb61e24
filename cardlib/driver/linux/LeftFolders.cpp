#include "LeftFolders.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "FolderLock.h"
#include "MountTable.h"

namespace adccard {

// Made only for a record or a lock to write: a driver that has stopped leaves no
// folder of records behind unless a record is left in it.
std::string RecordsFolder(bool make)
{
    std::string dir;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/')
        dir = std::string(runtime) + "/adc-card-driverd";
    else if (::geteuid() == 0)
        dir = "/run/adc-card-driverd";
    else
        dir = "/tmp/adc-card-driverd-" + std::to_string(::geteuid());
    if (make) ::mkdir(dir.c_str(), 0700);
    struct stat st;
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 0022) != 0)
        return {};
    return dir;
}

// One that still holds a record or a lock stays.
void RemoveRecordsFolderIfEmpty(const std::string& records)
{
    if (!records.empty()) ::rmdir(records.c_str());
}

namespace {

// Records name folders by absolute path: the next driver may start elsewhere.
std::string Absolute(const std::string& path)
{
    if (!path.empty() && path[0] == '/') return path;
    char cwd[4096];
    return ::getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : path;
}

std::string Name(const struct stat& st)
{
    return std::to_string(static_cast<unsigned long long>(st.st_dev)) + "-" +
           std::to_string(static_cast<unsigned long long>(st.st_ino));
}

std::string Read(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool IsEmptyFolder(const std::string& path)
{
    DIR* d = ::opendir(path.c_str());
    if (!d) return false;
    bool empty = true;
    while (const dirent* e = ::readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) empty = false;
    ::closedir(d);
    return empty;
}

// The record of the folder at `root` as it is now, or empty.
std::string RecordOf(const std::string& records, const std::string& root)
{
    struct stat st;
    if (records.empty() || ::lstat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    return records + "/" + Name(st);
}

// A record whose folder has surely gone, or is surely another folder now, is
// dropped. Its folder is looked at only when no driver of this user is at it and
// nothing that may not answer is mounted on or above it: a stopped driver's
// mount would keep whoever looks waiting in the kernel. A record not looked at
// stays, for a later start to check again.
void DropStale(const std::string& records)
{
    FolderLock::DropStale(records);
    DIR* d = ::opendir(records.c_str());
    if (!d) return;
    const std::vector<MountEntry> mounts = MountTable();
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const std::string record = records + "/" + e->d_name;
        const std::string folder = Read(record);
        if (folder.empty() || folder[0] != '/') continue;
        if (FolderLock::InUse(records, folder) || MayReachAFuseMount(mounts, folder)) continue;
        struct stat st;
        if (::lstat(folder.c_str(), &st) != 0) {
            if (errno == ENOENT || errno == ENOTDIR) ::unlink(record.c_str());
            continue;
        }
        if (!S_ISDIR(st.st_mode) || records + "/" + Name(st) != record) ::unlink(record.c_str());
    }
    ::closedir(d);
}

}  // namespace

void RememberMadeFolder(const std::string& root)
{
    const std::string folder = Absolute(root);
    // A driver forgetting the last record of another folder may remove the
    // folder of records between the making and the writing: then once more.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::string records = RecordsFolder(true);
        const std::string record = RecordOf(records, folder);
        if (record.empty()) return;
        // Another driver starting at the same time reads the records: it must never
        // see one half written, which it would drop as stale. The readers pass over
        // names that start with a dot.
        const std::string partial = records + "/.partial-" + std::to_string(::getpid());
        {
            std::ofstream out(partial, std::ios::trunc);
            if (!out) continue;
            out << folder;
            if (!out.flush()) {
                ::unlink(partial.c_str());
                return;
            }
        }
        if (::rename(partial.c_str(), record.c_str()) == 0) return;
        ::unlink(partial.c_str());
    }
}

bool TakeOverLeftFolder(const std::string& root)
{
    const std::string records = RecordsFolder(false);
    if (records.empty()) return false;
    DropStale(records);
    const std::string folder = Absolute(root);
    const std::string record = RecordOf(records, folder);
    struct stat st;
    const bool left = !record.empty() && ::stat(record.c_str(), &st) == 0 && Read(record) == folder &&
                      IsEmptyFolder(folder);
    if (!left) RemoveRecordsFolderIfEmpty(records);
    return left;
}

void ForgetMadeFolder(const std::string& root)
{
    // The folder is gone by now: its record is found by the path it holds.
    const std::string records = RecordsFolder(false);
    const std::string folder = Absolute(root);
    if (records.empty()) return;
    DIR* d = ::opendir(records.c_str());
    if (!d) return;
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const std::string record = records + "/" + e->d_name;
        if (Read(record) == folder) ::unlink(record.c_str());
    }
    ::closedir(d);
    RemoveRecordsFolderIfEmpty(records);
}

}  // namespace adccard
