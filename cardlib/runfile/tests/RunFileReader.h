/*
 * Reads a run file into plain structures that tests can compare, using libhdf5 alone and none of
 * the writer's code. ReadRunFile opens the file, takes the extents from data, reads the last
 * acquisition and then the whole array, and goes on to the compression, the three series and the
 * root's attributes. ReadRuns adds the table of runs, one column at a time through TextColumn. A
 * file that cannot be opened gives a result with opened false and the rest at its defaults.
 */
#pragma once
// What a run file holds, read back through libhdf5 as any reader would.

#include <hdf5.h>

#include <cstdint>
#include <string>
#include <vector>

namespace adcrunfiletest {

// One row of the file's table of runs.
struct RunRecord {
    // Zero-based index into data: a run appended to a file of two acquisitions has 2.
    std::uint64_t first = 0;
    std::string end, reason, source, host, version, commandLine;
};

struct RunFileContents {
    bool opened = false;
    std::uint64_t acquisitions = 0;  // the extent of data
    std::uint64_t points = 0;
    std::uint64_t series[3] = {};     // start_time, end_time, temperature
    // Kept apart from the runs' own fields, so a test can check the root's attributes and the
    // table separately.
    std::string end, reason;          // the root's: the last run's
    std::string source, sensor;       // the root's card_source and sensor
    std::vector<std::uint32_t> last;  // the last acquisition: word 1, then word 2
    bool wholeReadable = false;       // data read whole, as the docs' example reads it
    std::vector<std::uint32_t> whole;
    int deflate = 0;                        // the deflate level of data's filters (0: none)
    std::vector<std::int64_t> start, end_;  // start_time, end_time
    std::vector<float> temperature;
    std::vector<RunRecord> runs;
};

inline std::string TextAttribute(hid_t file, const char* name)
{
    // A missing attribute reads as empty text, the same as one that holds empty text.
    if (H5Aexists(file, name) <= 0) return "";
    const hid_t a = H5Aopen(file, name, H5P_DEFAULT);
    const hid_t stored = H5Aget_type(a);
    // One zeroed byte more than the stored size, so that text filling its whole field still ends
    // in a null.
    std::vector<char> text(H5Tget_size(stored) + 1, '\0');
    H5Aread(a, stored, text.data());
    H5Tclose(stored);
    H5Aclose(a);
    return text.data();
}

// One text column of a compound table, each row's text.
inline std::vector<std::string> TextColumn(hid_t table, const char* name, std::size_t rows)
{
    std::vector<std::string> texts(rows);
    const hid_t stored = H5Dget_type(table);
    const int index = H5Tget_member_index(stored, name);
    if (index >= 0) {
        const hid_t member = H5Tget_member_type(stored, unsigned(index));
        const std::size_t size = H5Tget_size(member);
        // A memory type with just this one member: HDF5 matches compound members by name, so the
        // read delivers the column packed, size bytes per row. With 16-byte texts, row 2 starts at
        // byte 32.
        const hid_t memory = H5Tcreate(H5T_COMPOUND, size);
        H5Tinsert(memory, name, 0, member);
        std::vector<char> all(rows * size + 1, '\0');
        // Text that fills its field has no null, so the copy below is bounded by size. After a
        // failed read, or with no such column, the texts stay empty.
        if (rows > 0 && H5Dread(table, memory, H5S_ALL, H5S_ALL, H5P_DEFAULT, all.data()) >= 0)
            for (std::size_t r = 0; r < rows; ++r)
                texts[r] = std::string(all.data() + r * size, strnlen(all.data() + r * size, size));
        H5Tclose(memory);
        H5Tclose(member);
    }
    H5Tclose(stored);
    return texts;
}

inline std::vector<RunRecord> ReadRuns(hid_t file)
{
    std::vector<RunRecord> runs;
    const hid_t table = H5Dopen2(file, "runs", H5P_DEFAULT);
    // A file without the table gives no runs rather than an error.
    if (table < 0) return runs;
    const hid_t space = H5Dget_space(table);
    hsize_t rows = 0;
    H5Sget_simple_extent_dims(space, &rows, nullptr);
    H5Sclose(space);
    runs.resize(rows);
    std::vector<std::uint64_t> first(rows);
    // Again a single-member type, so the numbers land next to each other in first.
    const hid_t memory = H5Tcreate(H5T_COMPOUND, sizeof(std::uint64_t));
    H5Tinsert(memory, "first_acquisition", 0, H5T_NATIVE_UINT64);
    if (rows > 0) H5Dread(table, memory, H5S_ALL, H5S_ALL, H5P_DEFAULT, first.data());
    H5Tclose(memory);
    const auto end = TextColumn(table, "run_end", rows), reason = TextColumn(table, "run_end_reason", rows),
               source = TextColumn(table, "card_source", rows), host = TextColumn(table, "host", rows),
               version = TextColumn(table, "library_version", rows),
               command = TextColumn(table, "command_line", rows);
    for (std::size_t r = 0; r < rows; ++r)
        runs[r] = {first[r], end[r], reason[r], source[r], host[r], version[r], command[r]};
    H5Dclose(table);
    return runs;
}

// `live`: as a reader following a file that is still being written.
inline RunFileContents ReadRunFile(const std::string& path, bool live = false)
{
    RunFileContents c;
    // Silences the error stack HDF5 prints by default, for the whole process, as some calls here
    // may fail as an expected outcome.
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    // A file still open for SWMR writing can be read only with the matching flag.
    const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY | (live ? H5F_ACC_SWMR_READ : 0), H5P_DEFAULT);
    if (file < 0) return c;
    c.opened = true;
    const hid_t data = H5Dopen2(file, "data", H5P_DEFAULT);
    // The extents are acquisitions, then the 2 words, then points.
    hsize_t dims[3] = {};
    const hid_t space = H5Dget_space(data);
    H5Sget_simple_extent_dims(space, dims, nullptr);
    c.acquisitions = dims[0];
    c.points = dims[2];
    if (dims[0] > 0) {
        // Selects the last acquisition alone: of 4, it starts at 3 and takes 1 x 2 x points. The
        // guard above keeps the subtraction from wrapping at zero.
        const hsize_t start[3] = {dims[0] - 1, 0, 0}, one[3] = {1, 2, dims[2]};
        H5Sselect_hyperslab(space, H5S_SELECT_SET, start, nullptr, one, nullptr);
        const hid_t memory = H5Screate_simple(3, one, nullptr);
        c.last.resize(2 * dims[2]);
        H5Dread(data, H5T_NATIVE_UINT32, memory, space, H5P_DEFAULT, c.last.data());
        H5Sclose(memory);
    }
    // Three acquisitions of 256 points need 3 x 2 x 256 = 1536 words.
    c.whole.resize(dims[0] * 2 * dims[2]);
    c.wholeReadable = H5Dread(data, H5T_NATIVE_UINT32, H5S_ALL, H5S_ALL, H5P_DEFAULT, c.whole.data()) >= 0;
    const hid_t create = H5Dget_create_plist(data);
    for (int i = 0; i < H5Pget_nfilters(create); ++i) {
        unsigned flags = 0, values[4] = {}, config = 0;
        // Goes in as the room in values and comes back as the number of parameters the filter has,
        // so it is reset for each filter.
        std::size_t n = 4;
        if (H5Pget_filter2(create, unsigned(i), &flags, &n, values, 0, nullptr, &config) ==
            H5Z_FILTER_DEFLATE)
            c.deflate = n > 0 ? int(values[0]) : -1;
    }
    H5Pclose(create);
    H5Sclose(space);
    H5Dclose(data);
    const char* names[3] = {"start_time", "end_time", "temperature"};
    for (int i = 0; i < 3; ++i) {
        const hid_t d = H5Dopen2(file, names[i], H5P_DEFAULT);
        const hid_t s = H5Dget_space(d);
        hsize_t n = 0;
        H5Sget_simple_extent_dims(s, &n, nullptr);
        c.series[i] = n;
        // Temperatures are read as floats; the two time series are read as 64-bit integers, since
        // a float could not hold nanoseconds since the epoch exactly.
        if (i == 2) {
            c.temperature.resize(n);
            if (n > 0) H5Dread(d, H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, H5P_DEFAULT, c.temperature.data());
        } else {
            std::vector<std::int64_t>& times = i == 0 ? c.start : c.end_;
            times.resize(n);
            if (n > 0) H5Dread(d, H5T_NATIVE_INT64, H5S_ALL, H5S_ALL, H5P_DEFAULT, times.data());
        }
        H5Sclose(s);
        H5Dclose(d);
    }
    c.end = TextAttribute(file, "run_end");
    c.reason = TextAttribute(file, "run_end_reason");
    c.source = TextAttribute(file, "card_source");
    c.sensor = TextAttribute(file, "sensor");
    c.runs = ReadRuns(file);
    H5Fclose(file);
    return c;
}

}  // namespace adcrunfiletest
