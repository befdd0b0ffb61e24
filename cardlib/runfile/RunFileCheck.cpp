// An existing file checked before a run is added to it: a run file of this
// layout, of the run's settings and compression, written by no other run.

#include "Hdf5RunFileState.h"

namespace adccard::runfile {

namespace {

std::string Level(int level)
{
    return level > 0 ? "compressed at deflate level " + std::to_string(level) : "not compressed";
}

// What an appended run must share with the file's, or a text saying where they differ.
std::string Mismatch(hid_t root, const RunFileSettings& s)
{
    // Describe stores an empty sensor as "none", so the same word is compared here.
    const std::string sensor = s.sensor.empty() ? "none" : s.sensor;
    const struct {
        const char* name;
        const std::string& value;
    } texts[] = {{"card_name", s.cardName}, {"card_source", s.cardSource}, {"sensor", sensor}};
    // The first difference found ends the comparison; a missing attribute counts as one.
    for (const auto& t : texts) {
        std::string stored;
        if (!GetText(root, t.name, stored)) return std::string("it has no attribute ") + t.name;
        if (stored != t.value) return std::string(t.name) + " is " + stored + " there, " + t.value + " here";
    }
    const struct {
        const char* name;
        long long value;
    } numbers[] = {{"card_type", s.cardType},
                   {"points", s.points},
                   {"length_asked", s.lengthAsked},
                   {"accumulations_run", s.accumulationsRun},
                   {"accumulations_asked", s.accumulationsAsked},
                   {"trigger", s.trigger},
                   {"port", s.port}};
    for (const auto& n : numbers) {
        long long stored = 0;
        if (!GetNumber(root, n.name, stored)) return std::string("it has no attribute ") + n.name;
        if (stored != n.value)
            return std::string(n.name) + " is " + std::to_string(stored) + " there, " +
                   std::to_string(n.value) + " here";
    }
    return "";
}

// Where the series are stored as this writer makes them, their last chunks as
// far as the file's acquisitions go, to be written whole.
bool LoadSeriesChunks(State& s)
{
    // These also serve as memory types in the read below, so the buffers hold the stored
    // little-endian bytes that WriteSeries hands unconverted to H5Dwrite_chunk.
    const hid_t types[3] = {H5T_STD_I64LE, H5T_STD_I64LE, H5T_IEEE_F32LE};
    s.seriesDirect = true;
    for (std::size_t i = 0; i < 3; ++i) {
        Id create(H5Dget_create_plist(*s.series[i]), H5Pclose);
        Id stored(H5Dget_type(*s.series[i]), H5Tclose);
        hsize_t length = 0;
        // A raw chunk write skips filters and type conversion. One series stored otherwise turns
        // the direct way off for all three, which is no failure: WriteSeries then goes through
        // H5Dwrite.
        if (H5Pget_nfilters(*create) != 0 || H5Pget_chunk(*create, 1, &length) != 1 || length == 0 ||
            H5Tequal(*stored, types[i]) <= 0) {
            s.seriesDirect = false;
            return true;
        }
        // The file's own chunk length, not kSeriesChunk, decides where a value falls within its
        // chunk.
        s.seriesLength[i] = length;
        s.seriesChunk[i].assign(length * kSeriesBytes[i], '\0');
        // With 1000 acquisitions and chunks of 512, within is 488 and first 512: values 512 to 999
        // fill the front of the buffer and the rest stays zero. With 1024, within is 0 and
        // WriteSeries starts a fresh chunk.
        const hsize_t within = s.count % length, first = s.count - within;
        if (within == 0) continue;
        Id space(H5Dget_space(*s.series[i]), H5Sclose);
        Id memory = Space({within}, {within});
        if (H5Sselect_hyperslab(*space, H5S_SELECT_SET, &first, nullptr, &within, nullptr) < 0 ||
            H5Dread(*s.series[i], types[i], *memory, *space, H5P_DEFAULT, s.seriesChunk[i].data()) < 0)
            return false;
    }
    return true;
}

}  // namespace

// Checks an open file as a run file this run may be added to, opening its
// data sets into `s`; counts its whole acquisitions.
bool CheckRunFile(State& s, std::string& why)
{
    // Called on a read-only file by CheckToAppend and again on the writable one by OpenToAppend,
    // as the file may have changed in between. The row type, settings, points and opening must be
    // set in `s` before.
    const std::string& path = s.path;
    s.data = Id(H5Dopen2(*s.file, kData, H5P_DEFAULT), H5Dclose);
    for (std::size_t i = 0; i < 3; ++i)
        s.series[i] = Id(H5Dopen2(*s.file, kSeries[i], H5P_DEFAULT), H5Dclose);
    if (!s.data.Valid() || !s.series[0].Valid() || !s.series[1].Valid() || !s.series[2].Valid())
        return Fail(s, Failure::kNotARunFile, why,
                    path + " is not a run file: it lacks the data set data or one of its time series");
    s.runs = Id(H5Dopen2(*s.file, kRuns, H5P_DEFAULT), H5Dclose);
    if (!s.runs.Valid())
        return Fail(s, Failure::kNotARunFile, why,
                    path +
                        " holds a run of an earlier layout, without the table runs: a run cannot be added "
                        "to it, write it to a new file");
    Id stored(H5Dget_type(*s.runs), H5Tclose);
    const hid_t row = *s.rowType;
    // Columns are looked up by name, as HDF5 matches compound members, so their order and further
    // columns do not matter.
    for (int i = 0; i < H5Tget_nmembers(row); ++i) {
        char* name = H5Tget_member_name(row, unsigned(i));
        const bool has = H5Tget_class(*stored) == H5T_COMPOUND && H5Tget_member_index(*stored, name) >= 0;
        // Copied before the library's string is freed, since the message still needs it.
        const std::string member = name ? name : "";
        H5free_memory(name);
        if (!has) return Fail(s, Failure::kNotARunFile, why, path + "'s table runs has no column " + member);
    }
    // Compared before the shape of data, so that a different number of points is reported as a
    // differing setting and not as a foreign file.
    if (const std::string differs = Mismatch(*s.file, s.settings); !differs.empty())
        return Fail(s, Failure::kSettingsDiffer, why, "the settings differ from " + path + "'s: " + differs);
    Id space(H5Dget_space(*s.data), H5Sclose);
    hsize_t dims[3] = {};
    // The rank is tested first because dims has room for three extents only.
    if (H5Sget_simple_extent_ndims(*space) != 3 || H5Sget_simple_extent_dims(*space, dims, nullptr) < 0 ||
        dims[1] != 2 || dims[2] != s.points)
        return Fail(
            s, Failure::kNotARunFile, why,
            path + "'s data set data does not hold (acquisitions, 2, " + std::to_string(s.points) + ")");
    const int level = DeflateLevel(*s.data);
    if (level < 0)
        return Fail(s, Failure::kNotARunFile, why,
                    path + "'s data set data has filters this program does not write");
    // Only a level that was asked for is held against the file; otherwise the run takes over the
    // file's level.
    if (s.opening.levelGiven && level != s.opening.level)
        return Fail(s, Failure::kCompressionDiffers, why,
                    path + " is " + Level(level) + ", and an appended run keeps the file's compression");
    s.level = level;
    // Asked of the filter list itself: WriteData may pass chunks raw only where there is no filter
    // at all.
    s.filtered = H5Pget_nfilters(*Id(H5Dget_create_plist(*s.data), H5Pclose)) > 0;
    // A run cut short while it wrote may have left the columns unequal: the shortest rules.
    hsize_t count = dims[0];
    // If data and start_time have 11 rows but end_time and temperature 10, the count is 10, and
    // OpenToAppend cuts the longer columns back to it.
    for (Id& d : s.series) count = std::min(count, Extent(*d));
    s.count = s.before = count;
    // Runs are numbered from 1: with two rows in the table this is run 3, which AddRun writes at
    // index 2.
    s.runNumber = Extent(*s.runs) + 1;
    // Comes last because it reads the series up to s.count.
    return LoadSeriesChunks(s);
}

// Why a file cannot be opened to be added to, as far as can be told from outside.
bool Unopenable(State& s, std::string& why)
{
    const std::string& path = s.path;
    // The tests go from the plainest cause to the least certain, and the first that holds gives
    // the message.
    if (IsEmptyFile(s.target)) return Fail(s, Failure::kNotARunFile, why, path + " is empty, not a run file");
    if (!HasHdf5Signature(s.target))
        return Fail(s, Failure::kNotARunFile, why, path + " is not an HDF5 file");
    if (WrittenByARun(s.target)) return Fail(s, Failure::kInUse, why, "another run is writing " + path);
    Id access(H5Pcreate(H5P_FILE_ACCESS), H5Pclose);
    // A file still marked for single-writer, multiple-reader writing refuses an ordinary open but
    // lets such a reader in, so success here tells the mark from other causes.
    Id marked(H5Fopen(s.target.c_str(), H5F_ACC_RDONLY | H5F_ACC_SWMR_READ, *access), H5Fclose);
    if (marked.Valid())
        return Fail(s, Failure::kInUse, why,
                    path +
                        " is marked as open for writing: another program writes it, or one was killed "
                        "before it closed it (if none writes it any more, `h5clear -s " +
                        path + "` clears the mark, and a run can then be added)");
    return Fail(s, Failure::kInUse, why,
                path + " cannot be opened: another program holds it open for writing, or it is damaged");
}

bool CheckToAppend(State& s, std::string& why)
{
    // Asked first because the open below is read only and would not show a missing write
    // permission; errno still holds the cause here.
    if (!ReadableAndWritable(s.target))
        return Fail(s, Failure::kCannotWrite, why, CannotWrite(s.path, errno));
    Id access(H5Pcreate(H5P_FILE_ACCESS), H5Pclose);
    // Nothing in the file changes during the check; OpenToAppend opens it for writing at the first
    // acquisition.
    s.file = Id(H5Fopen(s.target.c_str(), H5F_ACC_RDONLY, *access), H5Fclose);
    if (!s.file.Valid()) return Unopenable(s, why);
    const bool ok = CheckRunFile(s, why);
    // Closed whether the check passed or not, the data sets before the file: HDF5 keeps a file
    // open while objects in it are. The counts, level and series chunks stay in `s`.
    s.data.Reset();
    for (Id& d : s.series) d.Reset();
    s.runs.Reset();
    s.file.Reset();
    return ok;
}

}  // namespace adccard::runfile
