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
#include <filesystem>
#include <random>
#include <vector>

#include "FileTarget.h"

namespace adctools {

namespace {

constexpr const char* kData = "data";
constexpr const char* kRuns = "runs";
constexpr const char* kSeries[] = {"start_time", "end_time", "temperature"};
constexpr hsize_t kSeriesChunk = 512;
// The bytes of one value of each series, as the file stores them (little-endian).
constexpr std::size_t kSeriesBytes[3] = {8, 8, 4};
// The texts of a run's row, and the root's copy of the last run's end: fixed
// sizes, so that they are written in place while readers follow the file.
constexpr std::size_t kEndSize = 32, kReasonSize = 512, kSourceSize = 16, kHostSize = 256, kVersionSize = 32,
                      kCommandSize = 4096;
// What a flush may add besides the chunk itself: index blocks and object headers.
constexpr unsigned long long kMetadataMargin = 256 * 1024;
constexpr const char* kCompleteRows =
    "the acquisitions are the rows that data, start_time, end_time and temperature all have: a writer "
    "killed while it wrote one can leave a column a row longer";
constexpr const char* kUnfinished = "unfinished";
constexpr const char* kUnfinishedWhy =
    "the run ended without recording how: its program was killed, or the system stopped";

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

// One HDF5 identifier, closed with its own function.
class Id {
public:
    Id() = default;
    Id(hid_t id, herr_t (*close)(hid_t)) : id_(id), close_(close) {}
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
        if (id_ >= 0 && close_) close_(id_);
        id_ = H5I_INVALID_HID;
    }
    bool Valid() const { return id_ >= 0; }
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

Id Space(std::initializer_list<hsize_t> dims, std::initializer_list<hsize_t> max)
{
    std::vector<hsize_t> d(dims), m(max);
    return Id(H5Screate_simple(int(d.size()), d.data(), m.data()), H5Sclose);
}

Id FixedString(std::size_t size)
{
    Id type(H5Tcopy(H5T_C_S1), H5Tclose);
    H5Tset_size(*type, std::max<std::size_t>(size, 1));
    H5Tset_strpad(*type, H5T_STR_NULLTERM);
    H5Tset_cset(*type, H5T_CSET_UTF8);
    return type;
}

// The row type, in memory and in the file alike (no padding: little-endian fields in order).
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

// A text attribute: made (`make`), or written in place, of `size` bytes (0: the text's own).
bool SetText(hid_t object, const char* name, const std::string& text, std::size_t size = 0, bool make = true)
{
    const std::size_t n = size ? size : text.size() + 1;
    Id type = FixedString(n);
    std::vector<char> value(n, '\0');
    std::memcpy(value.data(), text.data(), std::min(text.size(), n - 1));
    Id attribute;
    if (!make) {
        attribute = Id(H5Aopen(object, name, H5P_DEFAULT), H5Aclose);
    } else {
        Id scalar(H5Screate(H5S_SCALAR), H5Sclose);
        attribute = Id(H5Acreate2(object, name, *type, *scalar, H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
    }
    return attribute.Valid() && H5Awrite(*attribute, *type, value.data()) >= 0;
}

bool SetNumber(hid_t object, const char* name, long long number)
{
    Id scalar(H5Screate(H5S_SCALAR), H5Sclose);
    Id attribute(H5Acreate2(object, name, H5T_STD_I64LE, *scalar, H5P_DEFAULT, H5P_DEFAULT), H5Aclose);
    const std::int64_t value = number;
    return attribute.Valid() && H5Awrite(*attribute, H5T_NATIVE_INT64, &value) >= 0;
}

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
    if (!stored.Valid() || H5Tget_class(*stored) != H5T_STRING || H5Tis_variable_str(*stored) > 0)
        return false;
    const std::size_t n = H5Tget_size(*stored);
    Id type = FixedString(n);
    std::vector<char> value(n + 1, '\0');
    if (H5Aread(*attribute, *type, value.data()) < 0) return false;
    text = value.data();
    return true;
}

std::string HostName()
{
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}

std::string SystemText(int error) { return error == ENOSPC ? "the disk is full" : std::strerror(error); }

std::string CannotWrite(const std::string& path, int error)
{
    return "cannot write " + path + ": " + SystemText(error ? error : EIO);
}

std::string Level(int level)
{
    return level > 0 ? "compressed at deflate level " + std::to_string(level) : "not compressed";
}

// Whether a run of this program holds `path` open for writing: each one holds a
// shared lock of its own description of the file while it writes (an open file
// description's lock, which neither HDF5's own locks nor its closing of other
// descriptors of the file touch).
bool WrittenByARun(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct flock probe = {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    const bool held = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

void HoldAsWritten(int fd)
{
    struct flock lock = {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    ::fcntl(fd, F_OFD_SETLK, &lock);
}

// The HDF5 signature where a superblock may start: 0, 512, 1024, 2048, ...
bool HasHdf5Signature(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    static const unsigned char kSignature[8] = {0x89, 'H', 'D', 'F', '\r', '\n', 0x1a, '\n'};
    bool found = false;
    for (off_t at = 0; !found && at < (off_t(1) << 30); at = at == 0 ? 512 : at * 2) {
        unsigned char seen[8];
        if (::pread(fd, seen, sizeof seen, at) != ssize_t(sizeof seen)) break;
        found = std::memcmp(seen, kSignature, sizeof seen) == 0;
    }
    ::close(fd);
    return found;
}

// A name beside `target` that no file has yet, of the target's stem and
// extension: run.h5 gives run.kept-XXXXXX.h5 (.run.partial-XXXXXX.h5 hidden).
// The file is made (mode 0600) and its descriptor answered; -1 when none can be.
int CreateBeside(const std::string& target, const char* mark, bool hidden, std::string& name)
{
    const std::filesystem::path p(target);
    const std::string extension = p.extension().string();
    name = (p.parent_path() / ((hidden ? "." : "") + p.stem().string())).string() + "." + mark + "-XXXXXX" +
           extension;
    return ::mkostemps(name.data(), int(extension.size()), O_CLOEXEC);
}

// Such a name, not made: the caller makes the file and tries another name where
// one of that name came first.
std::string NameBeside(const std::string& target, const char* mark, bool hidden)
{
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::mt19937 random{std::random_device{}()};
    std::string suffix(6, 'X');
    for (char& c : suffix) c = kLetters[random() % (sizeof kLetters - 1)];
    const std::filesystem::path p(target);
    return (p.parent_path() / ((hidden ? "." : "") + p.stem().string())).string() + "." + mark + "-" +
           suffix + p.extension().string();
}

// Copies everything `fd` holds into a new file beside `target`: its name, or "".
std::string CopyBeside(int fd, const std::string& target, mode_t mode)
{
    std::string name;
    const int to = CreateBeside(target, "kept", false, name);
    if (to < 0) return "";
    ::fchmod(to, mode);
    std::vector<char> buffer(1 << 20);
    bool ok = true;
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = ::write(to, buffer.data() + done, std::size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            ok = w > 0;
            done += std::max<ssize_t>(w, 0);
        }
        if (!ok) break;
        at += n;
    }
    ok = ::close(to) == 0 && ok;
    if (!ok) {
        ::unlink(name.c_str());
        return "";
    }
    return name;
}

}  // namespace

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
    mode_t mode = 0644;
    std::size_t points = 0;
    hsize_t count = 0, before = 0, runNumber = 0;
    // The file's own descriptor, kept to tell the file from one that took its
    // name, to hold it as written, and to keep what it holds when it lost its
    // name; a new file's hidden name beside its own until it is put in place.
    int fd = -1;
    std::string temporary;
    dev_t device = 0;
    ino_t inode = 0;
    bool lostName = false;
    std::string keptAs;
    Id file, data, series[3], runs, memory;
    Id single, line;  // one value in memory; a series' extent and the row written
    Id rowType;
    // The series' last chunks, written whole where the series are stored as
    // this writer makes them (unfiltered, little-endian).
    bool seriesDirect = false;
    hsize_t seriesLength[3] = {kSeriesChunk, kSeriesChunk, kSeriesChunk};
    std::vector<char> seriesChunk[3];
    RunRow row;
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
    if (state_->stage == State::Stage::kReady || state_->stage == State::Stage::kPlaced) {
        std::string why;
        Finish("failed", "the program ended without finishing the run", why);
    }
}

Hdf5RunFile::Failure Hdf5RunFile::LastFailure() const { return state_->failure; }
int Hdf5RunFile::Level() const { return state_->level; }
std::uint64_t Hdf5RunFile::Count() const { return state_->count; }
std::uint64_t Hdf5RunFile::CountBefore() const { return state_->before; }
std::uint64_t Hdf5RunFile::RunNumber() const { return state_->runNumber; }

namespace {

using Failure = Hdf5RunFile::Failure;

bool Fail(Hdf5RunFile::State& s, Failure failure, std::string& why, std::string text)
{
    s.failure = failure;
    why = std::move(text);
    return false;
}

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

// What an appended run must share with the file's, or a text saying where they differ.
std::string Mismatch(hid_t root, const RunFileSettings& s)
{
    const std::string sensor = s.sensor.empty() ? "none" : s.sensor;
    const struct {
        const char* name;
        const std::string& value;
    } texts[] = {{"card_name", s.cardName}, {"card_source", s.cardSource}, {"sensor", sensor}};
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

// The deflate level of a data set's filters: 0 for none, -1 for filters this
// writer does not make.
int DeflateLevel(hid_t data)
{
    Id create(H5Dget_create_plist(data), H5Pclose);
    const int n = H5Pget_nfilters(*create);
    int level = 0;
    for (int i = 0; i < n; ++i) {
        unsigned flags = 0, values[8] = {}, config = 0;
        std::size_t count = 8;
        char name[64];
        const H5Z_filter_t filter =
            H5Pget_filter2(*create, unsigned(i), &flags, &count, values, sizeof name, name, &config);
        if (filter == H5Z_FILTER_DEFLATE)
            level = count > 0 ? int(values[0]) : 1;
        else if (filter != H5Z_FILTER_SHUFFLE)
            return -1;
    }
    return n < 0 ? -1 : level;
}

hsize_t Extent(hid_t dataset)
{
    Id space(H5Dget_space(dataset), H5Sclose);
    hsize_t dims[3] = {};
    if (H5Sget_simple_extent_dims(*space, dims, nullptr) < 0) return 0;
    return dims[0];
}

// Where the series are stored as this writer makes them, their last chunks as
// far as the file's acquisitions go, to be written whole.
bool LoadSeriesChunks(Hdf5RunFile::State& s)
{
    const hid_t types[3] = {H5T_STD_I64LE, H5T_STD_I64LE, H5T_IEEE_F32LE};
    s.seriesDirect = true;
    for (std::size_t i = 0; i < 3; ++i) {
        Id create(H5Dget_create_plist(*s.series[i]), H5Pclose);
        Id stored(H5Dget_type(*s.series[i]), H5Tclose);
        hsize_t length = 0;
        if (H5Pget_nfilters(*create) != 0 || H5Pget_chunk(*create, 1, &length) != 1 || length == 0 ||
            H5Tequal(*stored, types[i]) <= 0) {
            s.seriesDirect = false;
            return true;
        }
        s.seriesLength[i] = length;
        s.seriesChunk[i].assign(length * kSeriesBytes[i], '\0');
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

// Checks an open file as a run file this run may be added to, opening its
// data sets into `s`; counts its whole acquisitions.
bool CheckRunFile(Hdf5RunFile::State& s, std::string& why)
{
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
    for (int i = 0; i < H5Tget_nmembers(row); ++i) {
        char* name = H5Tget_member_name(row, unsigned(i));
        const bool has = H5Tget_class(*stored) == H5T_COMPOUND && H5Tget_member_index(*stored, name) >= 0;
        const std::string member = name ? name : "";
        H5free_memory(name);
        if (!has) return Fail(s, Failure::kNotARunFile, why, path + "'s table runs has no column " + member);
    }
    if (const std::string differs = Mismatch(*s.file, s.settings); !differs.empty())
        return Fail(s, Failure::kSettingsDiffer, why, "the settings differ from " + path + "'s: " + differs);
    Id space(H5Dget_space(*s.data), H5Sclose);
    hsize_t dims[3] = {};
    if (H5Sget_simple_extent_ndims(*space) != 3 || H5Sget_simple_extent_dims(*space, dims, nullptr) < 0 ||
        dims[1] != 2 || dims[2] != s.points)
        return Fail(
            s, Failure::kNotARunFile, why,
            path + "'s data set data does not hold (acquisitions, 2, " + std::to_string(s.points) + ")");
    const int level = DeflateLevel(*s.data);
    if (level < 0)
        return Fail(s, Failure::kNotARunFile, why,
                    path + "'s data set data has filters this program does not write");
    if (s.opening.levelGiven && level != s.opening.level)
        return Fail(s, Failure::kCompressionDiffers, why,
                    path + " is " + Level(level) + ", and an appended run keeps the file's compression");
    s.level = level;
    s.filtered = H5Pget_nfilters(*Id(H5Dget_create_plist(*s.data), H5Pclose)) > 0;
    // A run cut short while it wrote may have left the columns unequal: the shortest rules.
    hsize_t count = dims[0];
    for (Id& d : s.series) count = std::min(count, Extent(*d));
    s.count = s.before = count;
    s.runNumber = Extent(*s.runs) + 1;
    return LoadSeriesChunks(s);
}

// Why a file cannot be opened to be added to, as far as can be told from outside.
bool Unopenable(Hdf5RunFile::State& s, std::string& why)
{
    const std::string& path = s.path;
    struct stat st;
    if (::stat(s.target.c_str(), &st) == 0 && st.st_size == 0)
        return Fail(s, Failure::kNotARunFile, why, path + " is empty, not a run file");
    if (!HasHdf5Signature(s.target))
        return Fail(s, Failure::kNotARunFile, why, path + " is not an HDF5 file");
    if (WrittenByARun(s.target)) return Fail(s, Failure::kInUse, why, "another run is writing " + path);
    Id access(H5Pcreate(H5P_FILE_ACCESS), H5Pclose);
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

bool CheckToAppend(Hdf5RunFile::State& s, std::string& why)
{
    if (::access(s.target.c_str(), R_OK | W_OK) != 0)
        return Fail(s, Failure::kCannotWrite, why, CannotWrite(s.path, errno));
    Id access(H5Pcreate(H5P_FILE_ACCESS), H5Pclose);
    s.file = Id(H5Fopen(s.target.c_str(), H5F_ACC_RDONLY, *access), H5Fclose);
    if (!s.file.Valid()) return Unopenable(s, why);
    const bool ok = CheckRunFile(s, why);
    s.data.Reset();
    for (Id& d : s.series) d.Reset();
    s.runs.Reset();
    s.file.Reset();
    return ok;
}

// The new file, under a hidden name beside its own until it has its first
// acquisition: made then, so that only a run killed in those milliseconds can
// leave it behind.
bool Create(Hdf5RunFile::State& s, std::string& why)
{
    Id access(H5Pcreate(H5P_FILE_ACCESS), H5Pclose);
    H5Pset_libver_bounds(*access, H5F_LIBVER_LATEST, H5F_LIBVER_LATEST);
    // Made by the library itself, never truncated: the file system would take
    // the truncation of an empty file for a file rewritten in place, and flush
    // it to the disk at its close.
    // The root's attributes kept in its header: a few, each read and written whole.
    Id root(H5Pcreate(H5P_FILE_CREATE), H5Pclose);
    H5Pset_attr_phase_change(*root, 32, 24);
    for (int attempt = 0; attempt < 8 && !s.file.Valid(); ++attempt) {
        s.temporary = NameBeside(s.target, "partial", true);
        s.file = Id(H5Fcreate(s.temporary.c_str(), H5F_ACC_EXCL, *root, *access), H5Fclose);
        if (!s.file.Valid() && ::access(s.temporary.c_str(), F_OK) != 0) break;
    }
    if (!s.file.Valid() || (s.fd = ::open(s.temporary.c_str(), O_RDONLY | O_CLOEXEC)) < 0) {
        const int error = errno;
        s.file.Reset();
        if (::access(s.temporary.c_str(), F_OK) != 0) s.temporary.clear();
        return Fail(s, Failure::kCannotWrite, why, CannotWrite(s.path, error));
    }
    ::fchmod(s.fd, s.mode);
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
    Id seriesCreate(H5Pcreate(H5P_DATASET_CREATE), H5Pclose);
    H5Pset_chunk(*seriesCreate, 1, &kSeriesChunk);
    Id seriesSpace = Space({0}, {H5S_UNLIMITED});
    const hid_t types[3] = {H5T_STD_I64LE, H5T_STD_I64LE, H5T_IEEE_F32LE};
    const char* units[3] = {"ns since 1970-01-01T00:00:00Z", "ns since 1970-01-01T00:00:00Z", "degC"};
    errno = 0;
    bool ok = s.data.Valid() && SetText(*s.data, "units", "raw accumulated counts") &&
              SetText(*s.data, "dimensions", "acquisition, word (1 and 2), point");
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
    ok = ok && s.runs.Valid() && Describe(*s.file, s.settings, s.level);
    if (!ok) return Fail(s, Failure::kCannotWrite, why, CannotWrite(s.path, errno));
    s.seriesDirect = true;
    for (std::size_t i = 0; i < 3; ++i) s.seriesChunk[i].assign(kSeriesChunk * kSeriesBytes[i], '\0');
    s.runNumber = 1;
    return true;
}

// This run's row, added to the table; the root's end says "running" again.
bool AddRun(Hdf5RunFile::State& s)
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

// Earlier runs that never recorded their end say so: nothing writes them now.
bool MarkUnfinished(Hdf5RunFile::State& s)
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

bool StartWriting(Hdf5RunFile::State& s, std::string& why)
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
bool OpenToAppend(Hdf5RunFile::State& s, std::string& why)
{
    Id access(H5Pcreate(H5P_FILE_ACCESS), H5Pclose);
    H5Pset_libver_bounds(*access, H5F_LIBVER_LATEST, H5F_LIBVER_LATEST);
    s.file = Id(H5Fopen(s.target.c_str(), H5F_ACC_RDWR, *access), H5Fclose);
    if (!s.file.Valid()) return Unopenable(s, why);
    if (!CheckRunFile(s, why)) return false;
    void* handle = nullptr;
    struct stat st;
    if (H5Fget_vfd_handle(*s.file, H5P_DEFAULT, &handle) < 0 || !handle ||
        (s.fd = ::fcntl(*static_cast<int*>(handle), F_DUPFD_CLOEXEC, 0)) < 0 || ::fstat(s.fd, &st) != 0)
        return Fail(s, Failure::kCannotWrite, why, CannotWrite(s.path, errno));
    s.device = st.st_dev;
    s.inode = st.st_ino;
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

// The new file takes its name, holding its first acquisition.
bool Place(Hdf5RunFile::State& s, std::string& why)
{
    const bool replace = s.existing == Hdf5RunFile::Existing::kReplace;
    struct stat st;
    if (replace && ::lstat(s.target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        s.lostName = true;
        return Fail(s, Failure::kNotAFile, why, s.path + " is no longer a regular file: it is not replaced");
    }
    int placed = replace ? ::rename(s.temporary.c_str(), s.target.c_str())
                         : ::link(s.temporary.c_str(), s.target.c_str());
    if (placed == 0 && !replace) ::unlink(s.temporary.c_str());
    if (placed == 0) s.temporary.clear();
    if (placed != 0) {
        const int error = errno;
        s.lostName = true;
        if (error == EEXIST)
            return Fail(s, Failure::kExists, why,
                        s.path + " was made by another program while this run started");
        return Fail(s, Failure::kCannotWrite, why, CannotWrite(s.path, error));
    }
    if (::fstat(s.fd, &st) == 0) {
        s.device = st.st_dev;
        s.inode = st.st_ino;
    }
    HoldAsWritten(s.fd);
    s.stage = Hdf5RunFile::State::Stage::kPlaced;
    return true;
}

// Whether the name still leads to this run's file.
bool HasItsName(const Hdf5RunFile::State& s)
{
    struct stat st;
    return ::stat(s.target.c_str(), &st) == 0 && st.st_dev == s.device && st.st_ino == s.inode;
}

}  // namespace

bool Hdf5RunFile::Open(const std::string& path, const RunFileSettings& settings, const RunFileRun& run,
                       const Opening& opening, std::string& why)
{
    State& s = *state_;
    s.path = path;
    s.settings = settings;
    s.run = run;
    s.opening = opening;
    s.existing = opening.existing;
    s.level = opening.level;
    s.filtered = opening.level > 0;
    s.points = static_cast<std::size_t>(settings.points);
    s.failure = Failure::kNone;
    s.rowType = RowType();
    Put(s.row.end, "running");
    Put(s.row.source, settings.cardSource);
    Put(s.row.host, HostName());
    Put(s.row.version, run.libraryVersion);
    Put(s.row.command, run.commandLine);

    const FileTarget target = ResolveFileTarget(path);
    s.target = target.path;
    if (!target.Replaceable())
        return Fail(
            s, Failure::kNotAFile, why,
            path + " is " + target.what + ": a run file is a regular file, and nothing else is replaced");
    if (target.kind == FileTarget::Kind::kRegular) {
        if (opening.existing == Existing::kRefuse) return Fail(s, Failure::kExists, why, path + " exists");
        if (opening.existing == Existing::kAppend) {
            if (!CheckToAppend(s, why)) return false;
            s.appending = true;
            s.stage = State::Stage::kReady;
            return true;
        }
        if (WrittenByARun(s.target)) return Fail(s, Failure::kInUse, why, "another run is writing " + path);
        struct stat st;
        if (::access(s.target.c_str(), W_OK) != 0 || ::stat(s.target.c_str(), &st) != 0)
            return Fail(s, Failure::kCannotWrite, why, CannotWrite(path, errno));
        s.mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        s.mode = 0666 & ~mask;
        // Made at once, even if asked to replace: there is nothing to replace yet.
        s.existing = Existing::kRefuse;
    }
    // The folder must take the new file beside the name; the trial leaves nothing.
    std::string trial;
    const int fd = CreateBeside(s.target, "partial", true, trial);
    if (fd < 0) return Fail(s, Failure::kCannotWrite, why, CannotWrite(path, errno));
    ::close(fd);
    ::unlink(trial.c_str());
    s.stage = State::Stage::kReady;
    return true;
}

bool Hdf5RunFile::Take(const Acquisition& a, std::string& why)
{
    State& s = *state_;
    if (s.stage != State::Stage::kReady && s.stage != State::Stage::kPlaced)
        return Fail(s, Failure::kCannotWrite, why, "the run file " + s.path + " is not open");
    if (a.points != s.points)
        return Fail(s, Failure::kCannotWrite, why,
                    "an acquisition of " + std::to_string(a.points) + " points does not fit " + s.path);
    if (s.stage == State::Stage::kReady && s.appending) {
        if (!OpenToAppend(s, why)) {
            s.file.Reset();
            return false;
        }
        s.stage = State::Stage::kPlaced;
    } else if (s.stage == State::Stage::kReady && !s.file.Valid()) {
        if (!Create(s, why) || !AddRun(s) || !StartWriting(s, why)) {
            if (s.failure == Failure::kNone) Fail(s, Failure::kCannotWrite, why, CannotWrite(s.path, errno));
            s.memory.Reset();
            s.data.Reset();
            for (Id& d : s.series) d.Reset();
            s.runs.Reset();
            s.file.Reset();
            return false;
        }
    }
    if (s.stage == State::Stage::kPlaced && !HasItsName(s)) {
        s.lostName = true;
        return Fail(s, Failure::kReplaced, why,
                    s.path + " was replaced, renamed or removed by another program during the run");
    }
    // Refused before the library starts on it: a write that runs out of room half
    // way can leave its metadata in a state no flush mends.
    struct statvfs fs;
    const unsigned long long needed = s.chunk.size() * sizeof(std::uint32_t) + kMetadataMargin;
    if (::fstatvfs(s.fd, &fs) == 0 && static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize < needed)
        return Fail(s, Failure::kCannotWrite, why,
                    "the disk of " + s.path + " is full: " +
                        std::to_string(static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize) +
                        " bytes free, an acquisition needs " + std::to_string(needed));
    // One chunk is one acquisition: word 1 of every point, then word 2.
    const void* chunk = a.word1;
    if (a.word2 != a.word1 + a.points || sizeof(adc_ulong) != sizeof(std::uint32_t)) {
        std::copy(a.word1, a.word1 + a.points, s.chunk.begin());
        std::copy(a.word2, a.word2 + a.points, s.chunk.begin() + static_cast<std::ptrdiff_t>(a.points));
        chunk = s.chunk.data();
    }

    const hsize_t n = s.count + 1, at = s.count;
    const hsize_t whole[3] = {n, 2, s.points}, start[3] = {at, 0, 0}, one[3] = {1, 2, s.points};
    const std::int64_t times[2] = {a.startNs, a.endNs};
    errno = 0;
    bool ok = H5Dset_extent(*s.data, whole) >= 0;
    if (ok && !s.filtered) {
        // Unfiltered, the chunk goes to the file as it is, past the library's cache.
        ok = H5Dwrite_chunk(*s.data, H5P_DEFAULT, 0, start, 2 * s.points * sizeof(std::uint32_t), chunk) >= 0;
    } else if (ok) {
        Id space(H5Dget_space(*s.data), H5Sclose);
        ok = H5Sselect_hyperslab(*space, H5S_SELECT_SET, start, nullptr, one, nullptr) >= 0 &&
             H5Dwrite(*s.data, H5T_NATIVE_UINT32, *s.memory, *space, H5P_DEFAULT, chunk) >= 0;
    }
    const void* values[3] = {&times[0], &times[1], &a.celsius};
    const hsize_t single = 1, unlimited = H5S_UNLIMITED;
    if (s.seriesDirect) {
        // Each series' chunk is kept here and written whole, past the library's
        // cache and conversions: one write each.
        for (std::size_t i = 0; ok && i < 3; ++i) {
            std::vector<char>& kept = s.seriesChunk[i];
            const hsize_t within = at % s.seriesLength[i], first = at - within;
            if (within == 0) std::fill(kept.begin(), kept.end(), '\0');
            std::memcpy(kept.data() + within * kSeriesBytes[i], values[i], kSeriesBytes[i]);
            ok = H5Dset_extent(*s.series[i], &n) >= 0 &&
                 H5Dwrite_chunk(*s.series[i], H5P_DEFAULT, 0, &first, kept.size(), kept.data()) >= 0;
        }
    } else {
        const hid_t types[3] = {H5T_NATIVE_INT64, H5T_NATIVE_INT64, H5T_NATIVE_FLOAT};
        // One dataspace serves every series: each has the extent n now.
        ok = ok && H5Sset_extent_simple(*s.line, 1, &n, &unlimited) >= 0 &&
             H5Sselect_hyperslab(*s.line, H5S_SELECT_SET, &at, nullptr, &single, nullptr) >= 0;
        for (std::size_t i = 0; ok && i < 3; ++i)
            ok = H5Dset_extent(*s.series[i], &n) >= 0 &&
                 H5Dwrite(*s.series[i], types[i], *s.single, *s.line, H5P_DEFAULT, values[i]) >= 0;
    }
    ok = ok && H5Fflush(*s.file, H5F_SCOPE_LOCAL) >= 0;
    if (!ok) {
        const int error = errno ? errno : EIO;
        // Taken back, so that the file holds whole acquisitions only.
        const hsize_t kept[3] = {s.count, 2, s.points};
        H5Dset_extent(*s.data, kept);
        for (Id& d : s.series) H5Dset_extent(*d, &s.count);
        H5Fflush(*s.file, H5F_SCOPE_LOCAL);
        return Fail(
            s, Failure::kCannotWrite, why,
            "cannot write acquisition " + std::to_string(n) + " to " + s.path + ": " + SystemText(error));
    }
    s.count = n;
    if (s.stage == State::Stage::kReady && !Place(s, why)) return false;
    return true;
}

bool Hdf5RunFile::Finish(const std::string& end, const std::string& reason, std::string& why)
{
    State& s = *state_;
    if (s.stage == State::Stage::kIdle || s.stage == State::Stage::kFinished) return true;
    const bool placed = s.stage == State::Stage::kPlaced;
    s.stage = State::Stage::kFinished;
    // Whether this run wrote acquisitions into its file: else it leaves no trace.
    const bool wrote = s.count > s.before;
    errno = 0;
    bool ok = true;
    if (wrote && s.file.Valid()) {
        Put(s.row.end, end);
        Put(s.row.reason, reason);
        const hsize_t at = s.runNumber - 1, single = 1;
        Id space(H5Dget_space(*s.runs), H5Sclose);
        Id memory = Space({1}, {1});
        ok = H5Sselect_hyperslab(*space, H5S_SELECT_SET, &at, nullptr, &single, nullptr) >= 0 &&
             H5Dwrite(*s.runs, *s.rowType, *memory, *space, H5P_DEFAULT, &s.row) >= 0 &&
             SetText(*s.file, "run_end", end, kEndSize, false) &&
             SetText(*s.file, "run_end_reason", reason, kReasonSize, false);
        ok = H5Fflush(*s.file, H5F_SCOPE_LOCAL) >= 0 && ok;
    }
    const int error = errno ? errno : EIO;
    s.memory.Reset();
    s.single.Reset();
    s.line.Reset();
    s.data.Reset();
    for (Id& d : s.series) d.Reset();
    s.runs.Reset();
    if (s.file.Valid()) ok = H5Fclose(s.file.Release()) >= 0 && ok;
    if (!wrote) {
        if (!s.temporary.empty()) ::unlink(s.temporary.c_str());
    } else if (placed && !s.lostName && HasItsName(s)) {
        if (!ok) why = "cannot finish " + s.path + ": " + SystemText(error);
    } else {
        // The run's acquisitions are where no name leads: kept under one of their own.
        const std::string done = std::to_string(s.count - s.before) + " acquisitions";
        struct stat st;
        if (!s.temporary.empty()) {
            std::string name;
            const int fd = CreateBeside(s.target, "kept", false, name);
            if (fd >= 0) ::close(fd);
            s.keptAs = fd >= 0 && ::rename(s.temporary.c_str(), name.c_str()) == 0 ? name : s.temporary;
        } else if (::fstat(s.fd, &st) == 0 && st.st_nlink == 0)
            s.keptAs = CopyBeside(s.fd, s.target, s.mode);
        if (!s.keptAs.empty())
            why = "this run's " + done + " are kept in " + s.keptAs;
        else if (::fstat(s.fd, &st) == 0 && st.st_nlink > 0)
            why = "this run's " + done + " are in the file that had the name " + s.path;
        else
            why = "this run's " + done + " could not be kept: " + SystemText(errno ? errno : EIO);
        ok = false;
    }
    s.temporary.clear();
    if (s.fd >= 0) ::close(s.fd);
    s.fd = -1;
    return ok;
}

}  // namespace adctools
