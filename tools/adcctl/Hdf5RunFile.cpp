/*
 * Keeps a run of acquisitions in an HDF5 file: one data set of counts and three time series, which
 * grow together by one entry per acquisition. Open makes a new file under a temporary name or
 * takes up an existing one, then starts single-writer, multiple-reader (SWMR) writing so that
 * others can read along. Take appends and flushes one acquisition, or sets the lengths back when
 * that fails. Finish records how the run ended and closes the file; the destructor does so for a
 * run left open. The calls share one State and belong in the order Open, Take, Finish.
 */
#include "Hdf5RunFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <hdf5.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace adctools {

namespace {

constexpr const char* kData = "data";
constexpr const char* kSeries[] = {"start_time", "end_time", "temperature"};
// Series entries are stored 512 to a chunk, as a chunk for each single number would cost far more
// in index than in data: 1000 acquisitions fill one chunk and part of a second.
constexpr hsize_t kSeriesChunk = 512;
// Written in place at the end of each run: their size is fixed when the file is made.
constexpr std::size_t kEndSize = 32, kReasonSize = 512;
// What a flush may add besides the chunk itself: index blocks and object headers.
constexpr unsigned long long kMetadataMargin = 256 * 1024;

// One HDF5 identifier, closed with its own function.
class Id {
public:
    Id() = default;
    Id(hid_t id, herr_t (*close)(hid_t)) : id_(id), close_(close) {}
    // The source is left invalid, so that the identifier is closed once, by its new owner.
    Id(Id&& o) noexcept : id_(o.id_), close_(o.close_) { o.id_ = H5I_INVALID_HID; }
    Id& operator=(Id&& o) noexcept
    {
        if (this != &o) {
            Reset();
            id_ = o.id_;
            close_ = o.close_;
            o.id_ = H5I_INVALID_HID;
        }
        return *this;
    }
    ~Id() { Reset(); }
    void Reset()
    {
        // HDF5 answers a failed call with a negative identifier; there is nothing to close then.
        if (id_ >= 0 && close_) close_(id_);
        id_ = H5I_INVALID_HID;
    }
    bool Valid() const { return id_ >= 0; }
    // Hands the identifier over unclosed; the caller must close it. Finish uses this to see the
    // result of H5Fclose, which Reset drops.
    hid_t Release()
    {
        const hid_t id = id_;
        id_ = H5I_INVALID_HID;
        return id;
    }
    hid_t operator*() const { return id_; }

private:
    hid_t id_ = H5I_INVALID_HID;
    herr_t (*close_)(hid_t) = nullptr;
};

// The rank comes from dims alone, so max must have as many entries.
Id Space(std::initializer_list<hsize_t> dims, std::initializer_list<hsize_t> max)
{
    std::vector<hsize_t> d(dims), m(max);
    return Id(H5Screate_simple(int(d.size()), d.data(), m.data()), H5Sclose);
}

// The size counts the ending null. HDF5 takes no string type of size 0, hence the minimum of 1.
Id FixedString(std::size_t size)
{
    Id type(H5Tcopy(H5T_C_S1), H5Tclose);
    H5Tset_size(*type, std::max<std::size_t>(size, 1));
    H5Tset_strpad(*type, H5T_STR_NULLTERM);
    H5Tset_cset(*type, H5T_CSET_UTF8);
    return type;
}

// With size 0 the attribute is just long enough for the text and its null; a given size fixes the
// room and cuts longer text to size - 1 bytes. In 32 bytes, "running" takes 7 and the other 25 are
// nulls. An attribute that exists is overwritten and keeps the type it was made with.
bool SetText(hid_t object, const char* name, const std::string& text, std::size_t size = 0)
{
    const std::size_t n = size ? size : text.size() + 1;
    Id type = FixedString(n);
    std::vector<char> value(n, '\0');
    std::memcpy(value.data(), text.data(), std::min(text.size(), n - 1));
    Id attribute;
    if (H5Aexists(object, name) > 0)
        attribute = Id(H5Aopen(object, name, H5P_DEFAULT), H5Aclose);
    else {
        Id scalar(H5Screate(H5S_SCALAR), H5Sclose);
        attribute = Id(H5Acreate2(object, name, *type, *scalar, H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
    }
    return attribute.Valid() && H5Awrite(*attribute, *type, value.data()) >= 0;
}

// Only makes new attributes: it fails where the name is already taken.
bool SetNumber(hid_t object, const char* name, long long number)
{
    Id scalar(H5Screate(H5S_SCALAR), H5Sclose);
    Id attribute(H5Acreate2(object, name, H5T_STD_I64LE, *scalar, H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
    const std::int64_t value = number;
    return attribute.Valid() && H5Awrite(*attribute, H5T_NATIVE_INT64, &value) >= 0;
}

// On false, number keeps the value it had.
bool GetNumber(hid_t object, const char* name, long long& number)
{
    if (H5Aexists(object, name) <= 0) return false;
    Id attribute(H5Aopen(object, name, H5P_DEFAULT), H5Aclose);
    std::int64_t value = 0;
    if (!attribute.Valid() || H5Aread(*attribute, H5T_NATIVE_INT64, &value) < 0) return false;
    number = value;
    return true;
}

bool GetText(hid_t object, const char* name, std::string& text)
{
    if (H5Aexists(object, name) <= 0) return false;
    Id attribute(H5Aopen(object, name, H5P_DEFAULT), H5Aclose);
    Id stored(H5Aget_type(*attribute), H5Tclose);
    // Only fixed-length strings are read: a variable-length one would put a pointer into the
    // buffer and not its characters.
    if (!stored.Valid() || H5Tget_class(*stored) != H5T_STRING || H5Tis_variable_str(*stored) > 0)
        return false;
    const std::size_t n = H5Tget_size(*stored);
    Id type = FixedString(n);
    // One byte more than the stored size, so the text ends in a null even when the stored
    // characters fill their room.
    std::vector<char> value(n + 1, '\0');
    if (H5Aread(*attribute, *type, value.data()) < 0) return false;
    text = value.data();
    return true;
}

std::string HostName()
{
    char name[256] = {};
    // A name that is cut short may come back without its null; the last byte, left out of the
    // size, supplies it.
    if (::gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}

std::string SystemText(int error) { return error == ENOSPC ? "the disk is full" : std::strerror(error); }

}  // namespace

struct Hdf5RunFile::State {
    std::string path;
    // True only for a file Open made where none was to be replaced or added to; Finish may remove
    // such a file when it stays empty.
    bool created = false;
    bool finished = false;
    std::size_t points = 0;
    bool filtered = false;
    // The acquisitions the file holds now, and those it held when Open took it up.
    hsize_t count = 0, before = 0;
    // Members are destroyed in reverse order, so the attributes and data sets close before the
    // file.
    Id file, data, series[3], memory, end, reason;
    // Room for one acquisition, used when the caller's two words do not lie one after the other as
    // 32-bit values.
    std::vector<std::uint32_t> chunk;
};

bool Hdf5RunFile::Available() { return true; }

Hdf5RunFile::Hdf5RunFile() : state_(std::make_unique<State>())
{
    // The file's own errors are told as this program's, once, with their cause.
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
}

Hdf5RunFile::~Hdf5RunFile()
{
    // A file whose Open failed is no longer valid here, and a finished one is skipped. The text in
    // why is dropped, as a destructor has nobody to give it to.
    if (state_->file.Valid() && !state_->finished) {
        std::string why;
        Finish("failed", "the program ended without finishing the run", false, why);
    }
}

std::uint64_t Hdf5RunFile::Count() const { return state_->count; }
std::uint64_t Hdf5RunFile::CountBefore() const { return state_->before; }

namespace {

bool Describe(hid_t root, const RunFileSettings& s)
{
    bool ok =
        SetNumber(root, "card_type", s.cardType) && SetText(root, "card_name", s.cardName) &&
        SetNumber(root, "length_asked", s.lengthAsked) && SetNumber(root, "points", s.points) &&
        SetNumber(root, "accumulations_asked", s.accumulationsAsked) &&
        SetNumber(root, "accumulations_run", s.accumulationsRun) && SetNumber(root, "trigger", s.trigger) &&
        SetNumber(root, "port", s.port) && SetText(root, "sensor", s.sensor.empty() ? "none" : s.sensor) &&
        SetText(root, "library_version", s.libraryVersion) && SetText(root, "host", HostName()) &&
        SetText(root, "command_line", s.commandLine) && SetText(root, "units", "raw accumulated counts");
    // Made at their full size now, because HDF5 lets no attribute be added once SWMR writing has
    // begun; Finish can then only overwrite them.
    return ok && SetText(root, "run_end", "running", kEndSize) &&
           SetText(root, "run_end_reason", "", kReasonSize);
}

// What an appended run must share with the file's, or a text saying where they differ.
std::string Mismatch(hid_t root, const RunFileSettings& s)
{
    struct Number {
        const char* name;
        long long value;
    };
    // The points and accumulations compared are those really run, not those asked for, so two
    // lines that ask differently can still share a file.
    const Number numbers[] = {{"card_type", s.cardType},
                              {"points", s.points},
                              {"accumulations_run", s.accumulationsRun},
                              {"trigger", s.trigger},
                              {"port", s.port}};
    // Stops at the first difference, told for example as "trigger is 0 there, 1 here".
    for (const Number& n : numbers) {
        long long stored = 0;
        if (!GetNumber(root, n.name, stored)) return std::string("it has no attribute ") + n.name;
        if (stored != n.value)
            return std::string(n.name) + " is " + std::to_string(stored) + " there, " +
                   std::to_string(n.value) + " here";
    }
    std::string sensor;
    // Describe stores an empty sensor as "none", so it is compared under that word.
    const std::string mine = s.sensor.empty() ? "none" : s.sensor;
    if (!GetText(root, "sensor", sensor)) return "it has no attribute sensor";
    if (sensor != mine) return "sensor is " + sensor + " there, " + mine + " here";
    return "";
}

}  // namespace

bool Hdf5RunFile::Open(const std::string& path, const RunFileSettings& settings, int level, Existing existing,
                       std::string& why)
{
    State& s = *state_;
    s.path = path;
    s.filtered = level > 0;
    s.points = static_cast<std::size_t>(settings.points);
    const auto points = static_cast<hsize_t>(settings.points);
    // Appending to a path where nothing is yet makes a new file, through the other branch below.
    const bool append = existing == Existing::kAppend && ::access(path.c_str(), F_OK) == 0;

    // Asked of the system first: its words for a folder that is missing or a file
    // that may not be written are clearer than the library's. A new file is made
    // under a name of its own and put in place once it can be read: a reader that
    // opens it while the library sets it up would lock the library out.
    std::string made;
    if (append) {
        // Opened only to learn whether the system allows it, and closed again before the library
        // opens the file itself.
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            why = "cannot write " + path + ": " + std::strerror(errno);
            return false;
        }
        ::close(fd);
    } else {
        struct stat st;
        // lstat also sees a symbolic link that leads nowhere. This check only spares needless
        // work: the link call further down decides, as a file may appear in between.
        if (existing != Existing::kReplace && ::lstat(path.c_str(), &st) == 0) {
            why = path + " exists: --append adds to it, --force replaces it";
            return false;
        }
        // Beside the final path, so that rename and link stay within one file system, which both
        // need.
        std::string name = path + ".partial-XXXXXX";
        const int fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0) {
            why = "cannot write " + path + ": " + std::strerror(errno);
            return false;
        }
        // mkostemp makes the file for its owner alone, so it is given the usual permissions here.
        // The mask can only be read by setting it, so it is put back at once; a mask of 022 gives
        // 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
        ::close(fd);
        made = name;
    }
    s.created = !append && existing != Existing::kReplace;

    Id access(H5Pcreate(H5P_FILE_ACCESS), H5Pclose);
    // SWMR writing works only with the newest file format, which these bounds ask for.
    H5Pset_libver_bounds(*access, H5F_LIBVER_LATEST, H5F_LIBVER_LATEST);
    // Closes the data sets before the file, then removes whatever made names. When appending, made
    // is empty and the user's file stays.
    auto fail = [&](const std::string& text) {
        why = text;
        s.data.Reset();
        for (Id& d : s.series) d.Reset();
        s.file.Reset();
        if (!made.empty()) std::remove(made.c_str());
        return false;
    };

    if (append) {
        s.file = Id(H5Fopen(path.c_str(), H5F_ACC_RDWR, *access), H5Fclose);
        if (!s.file.Valid())
            return fail(path + " is not an HDF5 file that can be added to (or another program writes it)");
        s.data = Id(H5Dopen2(*s.file, kData, H5P_DEFAULT), H5Dclose);
        for (std::size_t i = 0; i < 3; ++i)
            s.series[i] = Id(H5Dopen2(*s.file, kSeries[i], H5P_DEFAULT), H5Dclose);
        if (!s.data.Valid() || !s.series[0].Valid() || !s.series[1].Valid() || !s.series[2].Valid())
            return fail(path + " is not a run file: it lacks the data set data or one of its time series");
        const std::string differs = Mismatch(*s.file, settings);
        if (!differs.empty()) return fail("--append: the settings differ from " + path + "'s: " + differs);
        Id space(H5Dget_space(*s.data), H5Sclose);
        hsize_t dims[3] = {};
        // The rank is tested before the extents are read, since dims has room for three.
        if (H5Sget_simple_extent_ndims(*space) != 3 || H5Sget_simple_extent_dims(*space, dims, nullptr) < 0 ||
            dims[1] != 2 || dims[2] != points)
            return fail(path + "'s data set data does not hold (acquisitions, 2, " + std::to_string(points) +
                        ")");
        // A run cut short elsewhere may have left the series unequal: the shortest rules.
        hsize_t count = dims[0];
        for (Id& d : s.series) {
            Id ds(H5Dget_space(*d), H5Sclose);
            hsize_t n = 0;
            H5Sget_simple_extent_dims(*ds, &n, nullptr);
            count = std::min(count, n);
        }
        // All four data sets are cut to this length: with lengths 10, 10, 10 and 9, the tenth
        // acquisition is dropped and the next one is written at index 9.
        s.count = s.before = count;
        const hsize_t whole[3] = {count, 2, points};
        bool ok = H5Dset_extent(*s.data, whole) >= 0;
        for (Id& d : s.series) ok = ok && H5Dset_extent(*d, &count) >= 0;
        // The file is marked as running again over the end its last run left. The other
        // attributes, such as command_line, stay those of the run that made the file.
        if (!ok || !SetText(*s.file, "run_end", "running", kEndSize) ||
            !SetText(*s.file, "run_end_reason", "", kReasonSize))
            return fail("cannot write " + path);
    } else {
        s.file = Id(H5Fcreate(made.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, *access), H5Fclose);
        if (!s.file.Valid()) return fail("cannot write " + path + " as an HDF5 file");
        Id create(H5Pcreate(H5P_DATASET_CREATE), H5Pclose);
        // One chunk is exactly one acquisition, which lets Take hand a whole chunk to the file at
        // once.
        const hsize_t chunk[3] = {1, 2, points};
        H5Pset_chunk(*create, 3, chunk);
        if (level > 0) {
            // Filters run in the order they are added. Shuffle groups the bytes by their place in
            // the number, so the high bytes of small counts form long runs of zeros that deflate
            // packs well.
            H5Pset_shuffle(*create);
            H5Pset_deflate(*create, static_cast<unsigned>(level));
        }
        // Starts with no acquisitions; only the first dimension may grow.
        Id space = Space({0, 2, points}, {H5S_UNLIMITED, 2, points});
        s.data = Id(H5Dcreate2(*s.file, kData, H5T_STD_U32LE, *space, H5P_DEFAULT, *create, H5P_DEFAULT),
                    H5Dclose);
        Id seriesCreate(H5Pcreate(H5P_DATASET_CREATE), H5Pclose);
        H5Pset_chunk(*seriesCreate, 1, &kSeriesChunk);
        Id seriesSpace = Space({0}, {H5S_UNLIMITED});
        const hid_t types[3] = {H5T_STD_I64LE, H5T_STD_I64LE, H5T_IEEE_F32LE};
        const char* units[3] = {"ns since 1970-01-01T00:00:00Z", "ns since 1970-01-01T00:00:00Z", "degC"};
        bool ok = s.data.Valid() && SetText(*s.data, "units", "raw accumulated counts") &&
                  SetText(*s.data, "dimensions", "acquisition, word (1 and 2), point");
        for (std::size_t i = 0; i < 3; ++i) {
            s.series[i] = Id(H5Dcreate2(*s.file, kSeries[i], types[i], *seriesSpace, H5P_DEFAULT,
                                        *seriesCreate, H5P_DEFAULT),
                             H5Dclose);
            ok = ok && s.series[i].Valid() && SetText(*s.series[i], "units", units[i]);
        }
        ok = ok && SetNumber(*s.file, "compression", level) && Describe(*s.file, settings);
        if (!ok) return fail("cannot write " + path + ": " + SystemText(errno ? errno : EIO));
    }
    // Everything the file will ever hold must exist by now, as SWMR writing allows data sets to
    // grow but no new ones to be made.
    if (H5Fflush(*s.file, H5F_SCOPE_LOCAL) < 0 || H5Fstart_swmr_write(*s.file) < 0)
        return fail("cannot write " + path + ": " + SystemText(errno ? errno : EIO));
    if (!made.empty()) {
        // Put in place; a file that came meanwhile is kept unless it is to be replaced.
        const bool placed = existing == Existing::kReplace ? ::rename(made.c_str(), path.c_str()) == 0
                                                           : ::link(made.c_str(), path.c_str()) == 0;
        if (!placed)
            return fail(errno == EEXIST ? path + " exists: --append adds to it, --force replaces it"
                                        : "cannot write " + path + ": " + std::strerror(errno));
        // After link the file has two names, and the temporary one goes. rename leaves no second
        // name behind.
        if (existing != Existing::kReplace) ::unlink(made.c_str());
        // From here on a failure removes the file under its final name if this call created it; a
        // file that replaced another is left in place.
        made = s.created ? path : std::string();
    }
    // Opened only now, because H5Fstart_swmr_write fails while attributes are open. They are held
    // open for Finish to write.
    s.end = Id(H5Aopen(*s.file, "run_end", H5P_DEFAULT), H5Aclose);
    s.reason = Id(H5Aopen(*s.file, "run_end_reason", H5P_DEFAULT), H5Aclose);
    if (!s.end.Valid() || !s.reason.Valid()) return fail("cannot write " + path);
    s.memory = Space({1, 2, points}, {1, 2, points});
    s.chunk.assign(2 * s.points, 0);
    return true;
}

// Adds one acquisition whole or not at all: on false, why says what failed and the count is
// unchanged. Open must have succeeded before.
bool Hdf5RunFile::Take(const Acquisition& a, std::string& why)
{
    State& s = *state_;
    if (a.points != s.points) {
        why = "an acquisition of " + std::to_string(a.points) + " points does not fit " + s.path;
        return false;
    }
    // Refused before the library starts on it: a write that runs out of room half
    // way can leave its metadata in a state no flush mends.
    struct statvfs fs;
    // For 1024 points this is 2 * 1024 * 4 = 8192 bytes and the margin of 262144, so 270336 bytes.
    const unsigned long long needed = s.chunk.size() * sizeof(std::uint32_t) + kMetadataMargin;
    // When statvfs itself fails the check is passed over, and the write below has to tell.
    if (::statvfs(s.path.c_str(), &fs) == 0 &&
        static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize < needed) {
        why = "the disk of " + s.path +
              " is full: " + std::to_string(static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize) +
              " bytes free, an acquisition needs " + std::to_string(needed);
        return false;
    }
    // One chunk is one acquisition: word 1 of every point, then word 2.
    const void* chunk = a.word1;
    // Two words that already lie end to end as 32-bit values are written straight from the
    // caller's memory. Otherwise they are copied together: with 4 points, word 1 goes to places 0
    // to 3 and word 2 to 4 to 7.
    if (a.word2 != a.word1 + a.points || sizeof(adc_ulong) != sizeof(std::uint32_t)) {
        std::copy(a.word1, a.word1 + a.points, s.chunk.begin());
        std::copy(a.word2, a.word2 + a.points, s.chunk.begin() + static_cast<std::ptrdiff_t>(a.points));
        chunk = s.chunk.data();
    }

    // With 5 acquisitions held, the extent becomes 6 and the new one starts at index 5.
    const hsize_t n = s.count + 1, at = s.count;
    const hsize_t whole[3] = {n, 2, s.points}, start[3] = {at, 0, 0}, one[3] = {1, 2, s.points};
    const std::int64_t times[2] = {a.startNs, a.endNs};
    errno = 0;
    // The extent grows first, since neither way of writing can reach beyond it. The start of a
    // direct chunk write must lie on a chunk boundary, which holds because a chunk is one
    // acquisition.
    bool ok = H5Dset_extent(*s.data, whole) >= 0;
    if (ok && !s.filtered) {
        // Unfiltered, the chunk goes to the file as it is, past the library's cache.
        ok = H5Dwrite_chunk(*s.data, H5P_DEFAULT, 0, start, 2 * s.points * sizeof(std::uint32_t), chunk) >= 0;
    } else if (ok) {
        // Asked for after the extent has grown, so that the new entry can be selected in it.
        Id space(H5Dget_space(*s.data), H5Sclose);
        ok = H5Sselect_hyperslab(*space, H5S_SELECT_SET, start, nullptr, one, nullptr) >= 0 &&
             H5Dwrite(*s.data, H5T_NATIVE_UINT32, *s.memory, *space, H5P_DEFAULT, chunk) >= 0;
    }
    // Entries 0 and 1 are the times, as 64-bit integers, and entry 2 is the temperature, as a
    // float. The first failure ends the loop.
    for (std::size_t i = 0; ok && i < 3; ++i) {
        ok = H5Dset_extent(*s.series[i], &n) >= 0;
        Id space(H5Dget_space(*s.series[i]), H5Sclose);
        const hsize_t single = 1;
        Id memory = Space({1}, {1});
        ok =
            ok && H5Sselect_hyperslab(*space, H5S_SELECT_SET, &at, nullptr, &single, nullptr) >= 0 &&
            H5Dwrite(*s.series[i], i < 2 ? H5T_NATIVE_INT64 : H5T_NATIVE_FLOAT, *memory, *space, H5P_DEFAULT,
                     i < 2 ? static_cast<const void*>(&times[i]) : static_cast<const void*>(&a.celsius)) >= 0;
    }
    // The flush lets readers see the new acquisition, and the count moves on only once it has
    // succeeded.
    ok = ok && H5Fflush(*s.file, H5F_SCOPE_LOCAL) >= 0;
    if (ok) {
        s.count = n;
        return true;
    }
    // Kept before the calls below can change errno; EIO stands in when the library failed without
    // a system error.
    const int error = errno ? errno : EIO;
    // Taken back, so that the file holds whole acquisitions only.
    const hsize_t kept[3] = {s.count, 2, s.points};
    // If the sixth acquisition failed, all four data sets go back to 5 entries, whichever of them
    // had grown.
    H5Dset_extent(*s.data, kept);
    for (Id& d : s.series) H5Dset_extent(*d, &s.count);
    H5Fflush(*s.file, H5F_SCOPE_LOCAL);
    why = "cannot write acquisition " + std::to_string(n) + " to " + s.path + ": " + SystemText(error);
    return false;
}

// Does nothing and answers true when no file is open, so a second call does no harm.
bool Hdf5RunFile::Finish(const std::string& end, const std::string& reason, bool keepEmpty, std::string& why)
{
    State& s = *state_;
    if (!s.file.Valid()) return true;
    s.finished = true;
    std::vector<char> endText(kEndSize, '\0'), reasonText(kReasonSize, '\0');
    // Cut to 31 and 511 bytes, so that the last byte stays null.
    std::memcpy(endText.data(), end.data(), std::min(end.size(), kEndSize - 1));
    std::memcpy(reasonText.data(), reason.data(), std::min(reason.size(), kReasonSize - 1));
    Id endType = FixedString(kEndSize), reasonType = FixedString(kReasonSize);
    errno = 0;
    bool ok = H5Awrite(*s.end, *endType, endText.data()) >= 0 &&
              H5Awrite(*s.reason, *reasonType, reasonText.data()) >= 0;
    // Flushed even when an attribute could not be written, so that the acquisitions still reach
    // the file.
    ok = H5Fflush(*s.file, H5F_SCOPE_LOCAL) >= 0 && ok;
    const int error = errno ? errno : EIO;
    // All that was opened in the file is closed before it: H5Fclose puts off the real closing
    // while objects remain open.
    s.end.Reset();
    s.reason.Reset();
    s.memory.Reset();
    s.data.Reset();
    for (Id& d : s.series) d.Reset();
    // Released first, so that the result of the close can be checked here and the destructor does
    // not close it again.
    const hid_t file = s.file.Release();
    ok = H5Fclose(file) >= 0 && ok;
    // A new file without acquisitions is removed unless the caller wants it kept. The answer is
    // then true even if a write above failed, since no file is left to be incomplete.
    if (s.created && s.count == 0 && !keepEmpty) {
        std::remove(s.path.c_str());
        return true;
    }
    if (!ok) why = "cannot finish " + s.path + ": " + SystemText(error);
    return ok;
}

}  // namespace adctools
