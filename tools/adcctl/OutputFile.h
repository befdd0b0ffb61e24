#pragma once
// A file adcctl writes once its data are in, checked before any work starts, so
// that a name that cannot be written costs no acquisition. "-" is standard
// output. A file the check had to create is removed again if nothing is ever
// written to it, so a failed run leaves nothing behind.

#include <ostream>
#include <string>

namespace adctools {

class OutputFile {
public:
    // An empty path: no file.
    explicit OutputFile(std::string path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool Wanted() const { return !path_.empty(); }
    bool IsStandardOutput() const { return path_ == "-"; }
    const std::string& Path() const { return path_; }

    // True when both name one file (or both standard output).
    bool SameAs(const OutputFile& other) const;

    // Makes sure the file can be written, creating it (empty) where it is
    // missing. False with `why` set when it cannot.
    bool Check(std::string& why);

    // Writes `text` as the whole file, or to `standardOutput` for "-".
    bool Write(const std::string& text, std::ostream& standardOutput, std::string& why);

private:
    std::string path_;
    bool created_ = false;
    bool written_ = false;
};

}  // namespace adctools
