#pragma once
// What a name given for an output names, its links followed to their end: a new
// name in a folder, a regular file, or something no output may replace (a
// folder, a device, a FIFO, a socket, or a descriptor of a process under /proc,
// where /dev/stdout and /dev/fd/N lead). Writers that replace a file put their
// new one in place of `path`, so that a link stays a link to the file it names.

#include <string>

namespace adccard {

struct FileTarget {
    enum class Kind {
        kNew,      // nothing of that name yet: a file may be made there
        kRegular,  // a regular file
        kFolder,
        kOther,    // a device, a FIFO, a socket
        kProcess,  // a descriptor of a process (under /proc): a stream, not a file in a folder
    };
    Kind kind = Kind::kNew;
    std::string path;  // the file itself: where the links end, else the name as given
    std::string what;  // for people: "a character device", ...; empty for kNew and kRegular

    // Whether an output may be written to a file made there or replacing it.
    bool Replaceable() const { return kind == Kind::kNew || kind == Kind::kRegular; }
};

FileTarget ResolveFileTarget(const std::string& name);

}  // namespace adccard
