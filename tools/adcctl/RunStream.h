#pragma once
// A run's acquisitions written as they come, to a file, a pipe or standard
// output, in one of three forms:
//
//   CSV     a header, then one row per point and acquisition:
//           acquisition,point,word1,word2 (acquisition from 1, point from 0)
//   NDJSON  one JSON object a line, one line per acquisition: its number (from
//           1), card, accumulations, start_ns and end_ns (UTC ns since the
//           epoch), celsius (null where not measured), points, word1, word2
//   raw     the words of each acquisition as unsigned 32-bit little-endian
//           numbers: word 1 of every point, then word 2 (8 x points bytes an
//           acquisition, nothing else)
//
// A pipe, a FIFO or standard output sees each acquisition once it is read. A
// plain file is put in place at the end of the run when it holds at least one
// acquisition (as an OutputFile is), so that a run that keeps none leaves an
// existing file as it was.

#include <ostream>
#include <string>

#include "AcquisitionRecord.h"
#include "AcquisitionRun.h"
#include "OutputFile.h"

namespace adctools {

class RunStream final : public adccard::RunSink {
public:
    enum class Format { kCsv, kNdjson, kRaw };

    // `card` and `accumulations` (those the card runs) go into each NDJSON line.
    RunStream(Format format, const std::string& path, std::ostream& standardOutput, const std::string& card,
              long long accumulations);

    OutputFile& File() { return file_; }
    const OutputFile& File() const { return file_; }
    // "CSV", "NDJSON" or "raw".
    const char* Label() const;

    bool Take(const adccard::Acquisition& record, std::string& why) override;

    // Ends the stream: a plain file goes in place when it holds an acquisition.
    bool Finish(std::string& why);

private:
    Format format_;
    OutputFile file_;
    std::ostream& standardOutput_;
    std::string card_;
    long long accumulations_;
    std::uint64_t taken_ = 0;
    std::string text_;  // reused for every acquisition
};

}  // namespace adctools
