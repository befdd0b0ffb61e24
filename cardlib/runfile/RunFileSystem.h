#pragma once
// What a run file asks of the operating system: files made beside a name and
// put in its place, a file told from one that took its name, the lock a run
// holds on the file it writes, room left on its disk, the host's name and the
// system's words for its error codes. One file per system, chosen by the build.

#include <cstdint>
#include <string>

namespace adccard::runfile {

// Which file a descriptor or a name leads to.
struct FileIdentity {
    std::uint64_t device = 0, inode = 0;
    bool operator==(const FileIdentity& o) const { return device == o.device && inode == o.inode; }
};

std::string HostName();
// The system's words for `error` ("the disk is full" for a full one).
std::string SystemText(int error);

// Whether a run holds `path` open for writing: each one holds a lock of its
// own description of the file while it writes (HoldAsWritten).
bool WrittenByARun(const std::string& path);
void HoldAsWritten(int fd);
// Whether the HDF5 signature stands where a superblock may start.
bool HasHdf5Signature(const std::string& path);

// A new file beside `target` named after its stem and extension, `mark` and six
// random letters (run.h5: run.kept-XXXXXX.h5; hidden: .run.partial-XXXXXX.h5),
// made with mode 0600: its descriptor and `name`, or -1 (errno set).
int CreateBeside(const std::string& target, const char* mark, bool hidden, std::string& name);
// Such a name, not made: a caller that makes the file tries another where one
// of that name came first.
std::string NameBeside(const std::string& target, const char* mark, bool hidden);
// Copies what `fd` holds into a new file beside `target` of `mode`: its name,
// or "" (nothing left behind).
std::string CopyBeside(int fd, const std::string& target, unsigned mode);

// The mode a regular file at `path` has (writable by this user), or false with errno.
bool WritableFileMode(const std::string& path, unsigned& mode);
// Whether `path` may be read and written by this user (errno set when not).
bool ReadableAndWritable(const std::string& path);
// The mode a new file gets: 0666 less the process's umask.
unsigned NewFileMode();
// Whether the file at `path` is empty (false where it cannot be looked at).
bool IsEmptyFile(const std::string& path);
// Whether `path` itself (a link not followed) is something other than a regular file.
bool IsOtherThanRegular(const std::string& path);

// A descriptor of its own for `path` (read only), or of `fd`; -1 with errno.
int OpenToHold(const std::string& path);
int DuplicateToHold(int fd);
void CloseHeld(int fd);
void SetMode(int fd, unsigned mode);
bool IdentityOf(int fd, FileIdentity& identity);
// Whether `path` leads to the file of `identity`.
bool NameLeadsTo(const std::string& path, const FileIdentity& identity);
// Whether the file of `fd` has no name left in any folder.
bool Unlinked(int fd);
// Whether the file of `fd` still has a name somewhere.
bool StillNamed(int fd);
// The bytes this user may still write to the disk of `fd`; false where unknown.
bool FreeBytes(int fd, unsigned long long& bytes);

// Puts `from` at `to`: replacing what is there, or only where nothing is
// (`to` made a link, `from` removed). 0, or the error.
int PutInPlace(const std::string& from, const std::string& to, bool replace);
// Renames `from` to `to`; false (errno set) when it cannot.
bool Rename(const std::string& from, const std::string& to);
void Remove(const std::string& path);
// Whether anything has the name `path`.
bool Exists(const std::string& path);

}  // namespace adccard::runfile
