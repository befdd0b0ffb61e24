#pragma once
// Runs of acquisitions in an HDF5 file that a reader can follow while it grows
// (single-writer/multi-reader mode) and that no fault leaves half-written:
//
//   /data         uint32 (acquisitions, 2, points): word 1 and word 2 of every point,
//                 one acquisition per chunk, shuffle+deflate at the file's level
//   /start_time   int64 (acquisitions): UTC ns since the epoch, just before the start
//   /end_time     int64 (acquisitions): when the card reported the acquisition over
//   /temperature  float32 (acquisitions): degC, NaN where the card did not measure
//   /runs         compound (runs): one row per run of the file, in order: the index
//                 of its first acquisition, how it ended and why, the card's source,
//                 the host, the library version and the command line of that run
//
// The root's attributes describe what every run of the file shares (the card,
// its source, the settings, the compression); "run_end" and "run_end_reason"
// repeat the last run's end. A run's acquisitions run from its row's
// first_acquisition to the next row's (or to the end). The acquisitions of the
// file are the rows every column has: a writer killed while it wrote one can
// leave one column a row longer, which the next run to append takes back.
//
// Nothing appears in the file system and no existing file changes before the
// run's first acquisition: a new file, or one replacing another, is made
// beside the name and put in place once it holds the first acquisition; an
// appended file is only checked until then. So a run that fails before it has
// an acquisition leaves everything as it was. Once in place, the run notices
// when its file no longer has its name (another program replaced, renamed or
// removed it): the run then ends, and a file nobody can reach any more is kept
// under a name of its own beside it. Every acquisition is flushed once written;
// one that could not be kept whole (a full disk) is taken back.
//
// Errors name the file and what is wrong, never a program's options: the
// caller adds what its user can do (Failure says which kind it was).
//
// It takes the session's records (a sink of an AcquisitionRun, or of records a
// program gets otherwise): each one ok, of the file's points. Built without
// HDF5, Available() is false and Open refuses with a reason.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "AcquisitionRecord.h"
#include "AcquisitionRun.h"
#include "CardKind.h"

namespace adccard {

// What every run of a file shares: an appended run must match it.
struct RunFileSettings {
    int cardType = 0;
    std::string cardName;
    long long lengthAsked = 0, points = 0;
    long long accumulationsAsked = 0, accumulationsRun = 0;
    long long trigger = 0, port = 0;
    std::string sensor;      // the sensor's name, or "" when none is read
    std::string cardSource;  // "simulated", "driver" (the system's, through its driver) or "port"

    // The settings of runs of `asked` on a card of `kind` at port base `port`
    // (kept for the port cards only), the temperature of `sensor` recorded
    // where the card measures it (null: none), the card from `source`: what
    // the card library knows of the kind decides the points and accumulations.
    static RunFileSettings Of(const CardKind& kind, const AcquisitionSettings& asked, int port,
                              const SensorKind* sensor, const std::string& source);
};

// What a run records of itself.
struct RunFileRun {
    std::string libraryVersion;
    std::string commandLine;
};

class Hdf5RunFile final : public RunSink {
public:
    enum class Existing {
        kRefuse,   // a file of that name is an error
        kAppend,   // add to it, when its settings match (a missing file is made)
        kReplace,  // replace it (a regular file only)
    };

    // Why Open or Take failed, for a caller that tells its user what to do.
    enum class Failure {
        kNone,
        kExists,              // the name is taken and the file is to be kept
        kSettingsDiffer,      // an append of other settings or another card source
        kCompressionDiffers,  // an append asked for another compression than the file's
        kNotAFile,            // a folder, a device, a FIFO, a socket, a process's stream
        kInUse,               // another run writes the file, or it is marked so
        kNotARunFile,         // not HDF5, or not this layout
        kReplaced,            // the file lost its name during the run
        kCannotWrite,         // the system refused, or the disk is full
    };

    struct Opening {
        Existing existing = Existing::kRefuse;
        int level = 1;            // deflate's 0 (none) to 9, for a new file
        bool levelGiven = false;  // an append refuses a file of another level; else it keeps the file's
    };

    static bool Available();

    Hdf5RunFile();
    ~Hdf5RunFile() override;
    Hdf5RunFile(const Hdf5RunFile&) = delete;
    Hdf5RunFile& operator=(const Hdf5RunFile&) = delete;

    // Makes the file ready before any acquisition. False, with `why` and
    // LastFailure(), when it cannot be written.
    bool Open(const std::string& path, const RunFileSettings& settings, const RunFileRun& run,
              const Opening& opening, std::string& why);

    // Keeps `record` (ok, of the file's points: its words, times and temperature).
    bool Take(const Acquisition& record, std::string& why) override;

    // Records how the run ended and closes the file. A run that kept no
    // acquisition leaves no trace. False, with `why`, when the end could not
    // be written, or the file had lost its name (`why` then says where the
    // run's acquisitions are).
    bool Finish(const std::string& end, const std::string& reason, std::string& why);

    Failure LastFailure() const;
    // The deflate level of the file (an appended file's own).
    int Level() const;
    // Acquisitions in the file (those of earlier runs included).
    std::uint64_t Count() const;
    // Acquisitions the file held before this run.
    std::uint64_t CountBefore() const;
    // This run's row in /runs, from 1.
    std::uint64_t RunNumber() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace adccard
