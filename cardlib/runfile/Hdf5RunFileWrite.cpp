// The writing of a run file: the new file made at the first acquisition, or the
// checked one opened to append to, and each acquisition written whole and
// flushed (or taken back).

#include <cerrno>
#include <cmath>

#include "Hdf5RunFileState.h"

namespace adccard::runfile {

namespace {

// What a flush may add besides the chunk itself: index blocks and object headers.
constexpr unsigned long long kMetadataMargin = 256 * 1024;
constexpr const char* kCompleteRows =
    "the acquisitions are the rows that data, start_time, end_time and temperature all have: a writer "
    "killed while it wrote one can leave a column a row longer";
constexpr const char* kUnfinished = "unfinished";
constexpr const char* kUnfinishedWhy =
    "the run ended without recording how: its program was killed, or the system stopped";
constexpr const char* kTimeUnits = "ns since 1970-01-01T00:00:00Z";

bool Describe(hid_t root, const RunFileSettings& s, int level)
{
    return SetNumber(root, "card_type", s.cardType) && SetText(root, "card_name", s.cardName) &&
           SetText(root, "card_source", s.cardSource) && SetNumber(root, "length_asked", s.lengthAsked) &&
           SetNumber(root, "points", s.points) &&
           SetNumber(root, "accumulations_asked", s.accumulationsAsked) &&
           SetNumber(root, "accumulations_run", s.accumulationsRun) &&
           SetNumber(root, "trigger", s.trigger) && SetNumber(root, "port", s.port) &&
           SetText(root, "sensor", s.sensor.empty() ? "none" : s.sensor) &&
           SetText(root, "units", "raw accumulated counts") && SetNumber(root, "compression", level) &&
           SetText(root, "complete_rows", kCompleteRows) && SetText(root, "run_end", "running", kEndSize) &&
           SetText(root, "run_end_reason", "", kReasonSize);
}

// Made by the library itself, never truncated: the file system would take the
// truncation of an empty file for a file rewritten in place, and flush it to
// the disk at its close. The root's attributes are kept in its header: a few,
// each read and written whole.
bool MakeHidden(State& s, std::string& why)
{
    Id access(H5Pcreate(H5P_FILE_ACCESS), H5Pclose);
    H5Pset_libver_bounds(*access, H5F_LIBVER_LATEST, H5F_LIBVER_LATEST);
    Id root(H5Pcreate(H5P_FILE_CREATE), H5Pclose);
    H5Pset_attr_phase_change(*root, 32, 24);
    for (int attempt = 0; attempt < 8 && !s.file.Valid(); ++attempt) {
        s.temporary = NameBeside(s.target, "partial", true);
        s.file = Id(H5Fcreate(s.temporary.c_str(), H5F_ACC_EXCL, *root, *access), H5Fclose);
        if (!s.file.Valid() && !Exists(s.temporary)) break;
    }
    if (!s.file.Valid() || (s.fd = OpenToHold(s.temporary)) < 0) {
        const int error = errno;
        s.file.Reset();
        if (!Exists(s.temporary)) s.temporary.clear();
        return Fail(s, Failure::kCannotWrite, why, CannotWrite(s.path, error));
    }
    SetMode(s.fd, s.mode);
    return true;
}

// data: one acquisition per chunk, shuffle+deflate at the file's level.
bool MakeData(State& s)
{
    const auto points = static_cast<hsize_t>(s.points);
    Id create(H5Pcreate(H5P_DATASET_CREATE), H5Pclose);
    const hsize_t chunk[3] = {1, 2, points};
    H5Pset_chunk(*create, 3, chunk);
    if (s.level > 0) {
        H5Pset_shuffle(*create);
        H5Pset_deflate(*create, static_cast<unsigned>(s.level));
    }
    Id space = Space({0, 2, points}, {H5S_UNLIMITED, 2, points});
    s.data =
        Id(H5Dcreate2(*s.file, kData, H5T_STD_U32LE, *space, H5P_DEFAULT, *create, H5P_DEFAULT), H5Dclose);
    return s.data.Valid() && SetText(*s.data, "units", "raw accumulated counts") &&
           SetText(*s.data, "dimensions", "acquisition, word (1 and 2), point");
}

// The three time series and the table of runs.
bool MakeSeriesAndRuns(State& s)
{
    Id seriesCreate(H5Pcreate(H5P_DATASET_CREATE), H5Pclose);
    H5Pset_chunk(*seriesCreate, 1, &kSeriesChunk);
    Id seriesSpace = Space({0}, {H5S_UNLIMITED});
    const hid_t types[3] = {H5T_STD_I64LE, H5T_STD_I64LE, H5T_IEEE_F32LE};
    const char* units[3] = {kTimeUnits, kTimeUnits, "degC"};
    bool ok = true;
    for (std::size_t i = 0; i < 3; ++i) {
        s.series[i] = Id(
            H5Dcreate2(*s.file, kSeries[i], types[i], *seriesSpace, H5P_DEFAULT, *seriesCreate, H5P_DEFAULT),
            H5Dclose);
        ok = ok && s.series[i].Valid() && SetText(*s.series[i], "units", units[i]);
    }
    Id runsCreate(H5Pcreate(H5P_DATASET_CREATE), H5Pclose);
    const hsize_t one = 1;
    H5Pset_chunk(*runsCreate, 1, &one);
    s.runs = Id(H5Dcreate2(*s.file, kRuns, *s.rowType, *seriesSpace, H5P_DEFAULT, *runsCreate, H5P_DEFAULT),
                H5Dclose);
    return ok && s.runs.Valid();
}

// Earlier runs that never recorded their end say so: nothing writes them now.
bool MarkUnfinished(State& s)
{
    const hsize_t n = Extent(*s.runs);
    if (n == 0) return true;
    std::vector<RunRow> rows(n);
    if (H5Dread(*s.runs, *s.rowType, H5S_ALL, H5S_ALL, H5P_DEFAULT, rows.data()) < 0) return false;
    bool changed = false;
    for (RunRow& r : rows)
        if (std::strcmp(r.end, "running") == 0) {
            Put(r.end, kUnfinished);
            Put(r.reason, kUnfinishedWhy);
            changed = true;
        }
    return !changed || H5Dwrite(*s.runs, *s.rowType, H5S_ALL, H5S_ALL, H5P_DEFAULT, rows.data()) >= 0;
}

}  // namespace

bool Fail(State& s, Failure failure, std::string& why, std::string text)
{
    s.failure = failure;
    why = std::move(text);
    return false;
}

std::string CannotWrite(const std::string& path, int error)
{
    return "cannot write " + path + ": " + SystemText(error ? error : EIO);
}

// No padding: little-endian fields in order.
Id RowType()
{
    Id type(H5Tcreate(H5T_COMPOUND, sizeof(RunRow)), H5Tclose);
    H5Tinsert(*type, "first_acquisition", HOFFSET(RunRow, first), H5T_STD_U64LE);
    const struct {
        const char* name;
        std::size_t offset, size;
    } texts[] = {{"run_end", HOFFSET(RunRow, end), kEndSize},
                 {"run_end_reason", HOFFSET(RunRow, reason), kReasonSize},
                 {"card_source", HOFFSET(RunRow, source), kSourceSize},
                 {"host", HOFFSET(RunRow, host), kHostSize},
                 {"library_version", HOFFSET(RunRow, version), kVersionSize},
                 {"command_line", HOFFSET(RunRow, command), kCommandSize}};
    for (const auto& t : texts) {
        Id string = FixedString(t.size);
        H5Tinsert(*type, t.name, t.offset, *string);
    }
    return type;
}

// The new file, under a hidden name beside its own until it has its first
// acquisition: made then, so that only a run killed in those milliseconds can
// leave it behind.
bool Create(State& s, std::string& why)
{
    if (!MakeHidden(s, why)) return false;
    errno = 0;
    if (!MakeData(s) || !MakeSeriesAndRuns(s) || !Describe(*s.file, s.settings, s.level))
        return Fail(s, Failure::kCannotWrite, why, CannotWrite(s.path, errno));
    s.seriesDirect = true;
    for (std::size_t i = 0; i < 3; ++i) s.seriesChunk[i].assign(kSeriesChunk * kSeriesBytes[i], '\0');
    s.runNumber = 1;
    return true;
}

// This run's row, added to the table; the root's end says "running" again.
bool AddRun(State& s)
{
    const hsize_t n = s.runNumber, at = n - 1, single = 1;
    if (H5Dset_extent(*s.runs, &n) < 0) return false;
    Id space(H5Dget_space(*s.runs), H5Sclose);
    Id memory = Space({1}, {1});
    return H5Sselect_hyperslab(*space, H5S_SELECT_SET, &at, nullptr, &single, nullptr) >= 0 &&
           H5Dwrite(*s.runs, *s.rowType, *memory, *space, H5P_DEFAULT, &s.row) >= 0 &&
           SetText(*s.file, "run_end", "running", kEndSize, false) &&
           SetText(*s.file, "run_end_reason", "", kReasonSize, false);
}

bool StartWriting(State& s, std::string& why)
{
    if (H5Fflush(*s.file, H5F_SCOPE_LOCAL) < 0 || H5Fstart_swmr_write(*s.file) < 0)
        return Fail(s, Failure::kCannotWrite, why, CannotWrite(s.path, errno));
    s.memory = Space({1, 2, s.points}, {1, 2, s.points});
    s.single = Space({1}, {1});
    s.line = Space({0}, {H5S_UNLIMITED});
    s.chunk.assign(2 * s.points, 0);
    return true;
}

// Opens the checked file to add this run, at its first acquisition.
bool OpenToAppend(State& s, std::string& why)
{
    Id access(H5Pcreate(H5P_FILE_ACCESS), H5Pclose);
    H5Pset_libver_bounds(*access, H5F_LIBVER_LATEST, H5F_LIBVER_LATEST);
    s.file = Id(H5Fopen(s.target.c_str(), H5F_ACC_RDWR, *access), H5Fclose);
    if (!s.file.Valid()) return Unopenable(s, why);
    if (!CheckRunFile(s, why)) return false;
    void* handle = nullptr;
    if (H5Fget_vfd_handle(*s.file, H5P_DEFAULT, &handle) < 0 || !handle ||
        (s.fd = DuplicateToHold(*static_cast<int*>(handle))) < 0 || !IdentityOf(s.fd, s.identity))
        return Fail(s, Failure::kCannotWrite, why, CannotWrite(s.path, errno));
    HoldAsWritten(s.fd);
    s.row.first = s.count;
    const hsize_t whole[3] = {s.count, 2, s.points};
    bool ok = Extent(*s.data) == s.count || H5Dset_extent(*s.data, whole) >= 0;
    for (Id& d : s.series) ok = ok && (Extent(*d) == s.count || H5Dset_extent(*d, &s.count) >= 0);
    if (!ok || !StartWriting(s, why) || !MarkUnfinished(s) || !AddRun(s) ||
        H5Fflush(*s.file, H5F_SCOPE_LOCAL) < 0)
        return Fail(s, Failure::kCannotWrite, why, CannotWrite(s.path, errno));
    return true;
}

namespace {

// Refused before the library starts on it: a write that runs out of room half
// way can leave its metadata in a state no flush mends.
bool RoomFor(State& s, std::string& why)
{
    unsigned long long free = 0;
    const unsigned long long needed = s.chunk.size() * sizeof(std::uint32_t) + kMetadataMargin;
    if (!FreeBytes(s.fd, free) || free >= needed) return true;
    return Fail(s, Failure::kCannotWrite, why,
                "the disk of " + s.path + " is full: " + std::to_string(free) +
                    " bytes free, an acquisition needs " + std::to_string(needed));
}

// One chunk is one acquisition: word 1 of every point, then word 2. Unfiltered,
// it goes to the file as it is, past the library's cache.
bool WriteData(State& s, const void* chunk, hsize_t at)
{
    const hsize_t n = at + 1;
    const hsize_t whole[3] = {n, 2, s.points}, start[3] = {at, 0, 0}, one[3] = {1, 2, s.points};
    if (H5Dset_extent(*s.data, whole) < 0) return false;
    if (!s.filtered)
        return H5Dwrite_chunk(*s.data, H5P_DEFAULT, 0, start, 2 * s.points * sizeof(std::uint32_t), chunk) >=
               0;
    Id space(H5Dget_space(*s.data), H5Sclose);
    return H5Sselect_hyperslab(*space, H5S_SELECT_SET, start, nullptr, one, nullptr) >= 0 &&
           H5Dwrite(*s.data, H5T_NATIVE_UINT32, *s.memory, *space, H5P_DEFAULT, chunk) >= 0;
}

// Each series' chunk is kept here and written whole where it is stored as this
// writer makes it, past the library's cache and conversions: one write each.
bool WriteSeries(State& s, const void* const values[3], hsize_t at)
{
    const hsize_t n = at + 1, single = 1, unlimited = H5S_UNLIMITED;
    if (s.seriesDirect) {
        for (std::size_t i = 0; i < 3; ++i) {
            std::vector<char>& kept = s.seriesChunk[i];
            const hsize_t within = at % s.seriesLength[i], first = at - within;
            if (within == 0) std::fill(kept.begin(), kept.end(), '\0');
            std::memcpy(kept.data() + within * kSeriesBytes[i], values[i], kSeriesBytes[i]);
            if (H5Dset_extent(*s.series[i], &n) < 0 ||
                H5Dwrite_chunk(*s.series[i], H5P_DEFAULT, 0, &first, kept.size(), kept.data()) < 0)
                return false;
        }
        return true;
    }
    const hid_t types[3] = {H5T_NATIVE_INT64, H5T_NATIVE_INT64, H5T_NATIVE_FLOAT};
    // One dataspace serves every series: each has the extent n now.
    if (H5Sset_extent_simple(*s.line, 1, &n, &unlimited) < 0 ||
        H5Sselect_hyperslab(*s.line, H5S_SELECT_SET, &at, nullptr, &single, nullptr) < 0)
        return false;
    for (std::size_t i = 0; i < 3; ++i)
        if (H5Dset_extent(*s.series[i], &n) < 0 ||
            H5Dwrite(*s.series[i], types[i], *s.single, *s.line, H5P_DEFAULT, values[i]) < 0)
            return false;
    return true;
}

// An acquisition that could not be written whole is taken back, so that the
// file holds whole acquisitions only.
bool TakeBack(State& s, std::string& why)
{
    const int error = errno ? errno : EIO;
    const hsize_t kept[3] = {s.count, 2, s.points};
    H5Dset_extent(*s.data, kept);
    for (Id& d : s.series) H5Dset_extent(*d, &s.count);
    H5Fflush(*s.file, H5F_SCOPE_LOCAL);
    return Fail(s, Failure::kCannotWrite, why,
                "cannot write acquisition " + std::to_string(s.count + 1) + " to " + s.path + ": " +
                    SystemText(error));
}

// The record's words as one chunk: in place where they are 32-bit words in one
// block, else copied.
const void* ChunkOf(State& s, const Acquisition& a)
{
    const adc_ulong* word1 = a.Word1();
    const adc_ulong* word2 = a.Word2();
    if (word2 == word1 + a.points && sizeof(adc_ulong) == sizeof(std::uint32_t)) return word1;
    const auto points = static_cast<std::ptrdiff_t>(a.points);
    std::copy(word1, word1 + points, s.chunk.begin());
    std::copy(word2, word2 + points, s.chunk.begin() + points);
    return s.chunk.data();
}

}  // namespace

bool WriteAcquisition(State& s, const Acquisition& a, std::string& why)
{
    if (!RoomFor(s, why)) return false;
    const std::int64_t times[2] = {a.startNs, a.endNs};
    const float celsius = a.temperature.Measured() ? a.temperature.celsius : NAN;
    const void* values[3] = {&times[0], &times[1], &celsius};
    errno = 0;
    const bool ok = WriteData(s, ChunkOf(s, a), s.count) && WriteSeries(s, values, s.count) &&
                    H5Fflush(*s.file, H5F_SCOPE_LOCAL) >= 0;
    if (!ok) return TakeBack(s, why);
    ++s.count;
    return true;
}

}  // namespace adccard::runfile
