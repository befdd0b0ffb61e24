#pragma once
// A run's acquisitions in an HDF5 file that a reader can follow while it grows
// (single-writer/multi-reader mode) and that no fault leaves half-written:
//
//   /data         uint32 (acquisitions, 2, points): word 1 and word 2 of every point,
//                 one acquisition per chunk, shuffle+deflate at the level asked
//   /start_time   int64 (acquisitions): UTC ns since the epoch, just before the start
//   /end_time     int64 (acquisitions): when the card reported the acquisition over
//   /temperature  float32 (acquisitions): degC, NaN where the card did not measure
//
// The root's attributes describe the card and the settings; "run_end" and
// "run_end_reason" say how the last run ended ("running" while it runs). Every
// acquisition is flushed once written; one that could not be kept whole (a full
// disk) is taken back, so the file always holds whole acquisitions only.
//
// Built without HDF5, Available() is false and Open refuses with a reason.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "AcquisitionRun.h"

namespace adctools {

// The settings a file records, and that an appended run must match.
struct RunFileSettings {
    int cardType = 0;
    std::string cardName;
    long long lengthAsked = 0, points = 0;
    long long accumulationsAsked = 0, accumulationsRun = 0;
    long long trigger = 0, port = 0;
    std::string sensor;  // the sensor's name, or "" when none is read
    std::string libraryVersion;
    std::string commandLine;
};

class Hdf5RunFile : public RunSink {
public:
    enum class Existing {
        kRefuse,   // a file of that name is an error
        kAppend,   // add to it, when its settings match
        kReplace,  // replace it
    };

    static bool Available();

    Hdf5RunFile();
    ~Hdf5RunFile() override;
    Hdf5RunFile(const Hdf5RunFile&) = delete;
    Hdf5RunFile& operator=(const Hdf5RunFile&) = delete;

    // Creates the file or opens it to append, before any acquisition; `level` is
    // deflate's 0 (none) to 9. False, with `why`, when it cannot be written.
    bool Open(const std::string& path, const RunFileSettings& settings, int level, Existing existing,
              std::string& why);

    bool Take(const Acquisition& acquisition, std::string& why) override;

    // Records how the run ended and closes the file. A file this object created
    // that holds no acquisition is removed when `keepEmpty` is false.
    bool Finish(const std::string& end, const std::string& reason, bool keepEmpty, std::string& why);

    // Acquisitions in the file (those of earlier runs included).
    std::uint64_t Count() const;
    // Acquisitions the file held when it was opened.
    std::uint64_t CountBefore() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace adctools
