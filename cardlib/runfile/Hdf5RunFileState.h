#pragma once
// What an Hdf5RunFile holds while it writes, and the steps its files share:
// opening (Hdf5RunFile.cpp), checking a file to append to (RunFileCheck.cpp),
// writing (Hdf5RunFileWrite.cpp).

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Hdf5Ids.h"
#include "Hdf5RunFile.h"
#include "RunFileSystem.h"

namespace adccard::runfile {

inline constexpr const char* kData = "data";
inline constexpr const char* kRuns = "runs";
inline constexpr const char* kSeries[] = {"start_time", "end_time", "temperature"};
inline constexpr hsize_t kSeriesChunk = 512;
// The bytes of one value of each series, as the file stores them (little-endian).
inline constexpr std::size_t kSeriesBytes[3] = {8, 8, 4};
// The texts of a run's row, and the root's copy of the last run's end: fixed
// sizes, so that they are written in place while readers follow the file.
inline constexpr std::size_t kEndSize = 32, kReasonSize = 512, kSourceSize = 16, kHostSize = 256,
                             kVersionSize = 32, kCommandSize = 4096;

// One run's row of /runs, as it is held in memory.
struct RunRow {
    std::uint64_t first = 0;
    char end[kEndSize] = {};
    char reason[kReasonSize] = {};
    char source[kSourceSize] = {};
    char host[kHostSize] = {};
    char version[kVersionSize] = {};
    char command[kCommandSize] = {};
};

template <std::size_t N>
void Put(char (&field)[N], const std::string& text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// The row type, in memory and in the file alike.
Id RowType();

}  // namespace adccard::runfile

namespace adccard {

struct Hdf5RunFile::State {
    enum class Stage {
        kIdle,      // not opened
        kReady,     // made beside its name, or (to append) checked: nothing in place yet
        kPlaced,    // at its name, the run being written
        kFinished,  // closed
    };
    Stage stage = Stage::kIdle;
    Failure failure = Failure::kNone;
    std::string path;    // as given, for messages
    std::string target;  // the file itself: where the links end
    Existing existing = Existing::kRefuse;
    bool appending = false;  // an existing file gets a run added
    RunFileSettings settings;
    RunFileRun run;
    Opening opening;
    int level = 0;
    bool filtered = false;
    unsigned mode = 0644;
    std::size_t points = 0;
    hsize_t count = 0, before = 0, runNumber = 0;
    // The file's own descriptor, kept to tell the file from one that took its
    // name, to hold it as written, and to keep what it holds when it lost its
    // name; a new file's hidden name beside its own until it is put in place.
    int fd = -1;
    std::string temporary;
    runfile::FileIdentity identity;
    bool lostName = false;
    std::string keptAs;
    runfile::Id file, data, series[3], runs, memory;
    runfile::Id single, line;  // one value in memory; a series' extent and the row written
    runfile::Id rowType;
    // The series' last chunks, written whole where the series are stored as
    // this writer makes them (unfiltered, little-endian).
    bool seriesDirect = false;
    hsize_t seriesLength[3] = {runfile::kSeriesChunk, runfile::kSeriesChunk, runfile::kSeriesChunk};
    std::vector<char> seriesChunk[3];
    runfile::RunRow row;
    std::vector<std::uint32_t> chunk;

    // Closes every data set and the file.
    void CloseAll();
};

}  // namespace adccard

namespace adccard::runfile {

using State = Hdf5RunFile::State;
using Failure = Hdf5RunFile::Failure;

// Records `failure` and `text`; false, so that a step can return it.
bool Fail(State& s, Failure failure, std::string& why, std::string text);
std::string CannotWrite(const std::string& path, int error);

// RunFileCheck.cpp: an existing file checked as one this run may be added to
// (its data sets opened into `s`, its whole acquisitions counted), and why one
// that does not open cannot be.
bool CheckToAppend(State& s, std::string& why);
bool CheckRunFile(State& s, std::string& why);
bool Unopenable(State& s, std::string& why);

// Hdf5RunFileWrite.cpp: the new file made under its hidden name, or the checked
// one opened to append to, at the first acquisition.
bool Create(State& s, std::string& why);
bool OpenToAppend(State& s, std::string& why);
bool AddRun(State& s);
bool StartWriting(State& s, std::string& why);
// Writes `record` as the file's next acquisition, flushed; one that cannot be
// written whole is taken back.
bool WriteAcquisition(State& s, const Acquisition& record, std::string& why);

}  // namespace adccard::runfile
