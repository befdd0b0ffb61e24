#pragma once
// A file adcctl writes once its data are in, checked before any work starts, so
// that a name that cannot be written costs no acquisition. "-" is standard
// output. A plain file is written to a new file beside it and put in its place
// only once every output of the run is written (Commit), so that a run that
// fails, or is stopped, leaves no file it created and an existing file as it
// was; through a link, the file the link leads to is the one replaced. A file
// that is not a plain one (a FIFO, a terminal, /dev/stdout, anything under /dev
// or /proc) is written where it is: it is opened once, by the check, a FIFO
// waits there for its reader, and each part written reaches it at once.

#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>

namespace adctools {

class OutputFile {
public:
    // An empty path: no file.
    explicit OutputFile(std::string path);
    ~OutputFile();  // removes a written file that was never committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool Wanted() const { return !path_.empty(); }
    bool IsStandardOutput() const { return path_ == "-"; }
    const std::string& Path() const { return path_; }

    // True when both name one file (or both standard output).
    bool SameAs(const OutputFile& other) const;

    // Makes sure the file can be written, creating nothing. False with `why`
    // set when it cannot.
    bool Check(std::string& why);

    // Writes `bytes` after what was written before (a plain file not yet in
    // place), or to `standardOutput` for "-", which is flushed; every write is
    // checked.
    bool Append(std::string_view bytes, std::ostream& standardOutput, std::string& why);
    // Ends the writing: flushed and closed, every failure seen.
    bool Close(std::string& why);
    // Append and Close: `text` is the whole file.
    bool Write(const std::string& text, std::ostream& standardOutput, std::string& why);

    // Puts the written file in place of the named one (closing it first).
    bool Commit(std::string& why);

    // Removes every written file not yet committed, of any OutputFile: for a
    // run that is left without its destructors.
    static void RemoveUncommitted();

private:
    std::string path_;
    std::string target_;         // the plain file put in place: the path, or where its link leads
    std::string temporary_;      // the written file beside it, until committed
    std::FILE* open_ = nullptr;  // the file being written: the temporary one, or the one in place
    bool inPlace_ = false;
};

}  // namespace adctools
