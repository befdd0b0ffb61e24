/*
 * Opens a run file read-only and copies its extents, last acquisition and closing attributes into
 * a plain struct, so that tests compare values and hold no HDF5 handles. A file that does not open
 * comes back with opened false and everything else at its default, which lets a caller poll a file
 * still being created.
 */
#pragma once
// What a run file holds, read back through libhdf5 as any reader would.

#include <hdf5.h>

#include <cstdint>
#include <string>
#include <vector>

namespace adctoolstest {

struct RunFileContents {
    bool opened = false;
    std::uint64_t acquisitions = 0;  // the extent of data
    std::uint64_t points = 0;
    std::uint64_t series[3] = {};  // start_time, end_time, temperature
    std::string end, reason;
    std::vector<std::uint32_t> last;  // the last acquisition: word 1, then word 2
};

inline std::string TextAttribute(hid_t file, const char* name)
{
    if (H5Aexists(file, name) <= 0) return "";
    const hid_t a = H5Aopen(file, name, H5P_DEFAULT);
    const hid_t stored = H5Aget_type(a);
    // One zeroed byte beyond the stored size, so a text stored without a terminator still ends: 9
    // stored bytes get a buffer of 10.
    std::vector<char> text(H5Tget_size(stored) + 1, '\0');
    H5Aread(a, stored, text.data());
    H5Tclose(stored);
    H5Aclose(a);
    return text.data();
}

// `live`: as a reader following a file that is still being written.
inline RunFileContents ReadRunFile(const std::string& path, bool live = false)
{
    RunFileContents c;
    // Turns off HDF5's printed error stack, since a failed open is an ordinary answer here.
    H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
    const hid_t file = H5Fopen(path.c_str(), H5F_ACC_RDONLY | (live ? H5F_ACC_SWMR_READ : 0), H5P_DEFAULT);
    if (file < 0) return c;
    c.opened = true;
    const hid_t data = H5Dopen2(file, "data", H5P_DEFAULT);
    hsize_t dims[3] = {};
    const hid_t space = H5Dget_space(data);
    H5Sget_simple_extent_dims(space, dims, nullptr);
    c.acquisitions = dims[0];
    c.points = dims[2];
    if (dims[0] > 0) {
        // Selects the last acquisition only: extents {5, 2, 256} give start {4, 0, 0} and count
        // {1, 2, 256}, which is 512 values with all of word 1 before word 2.
        const hsize_t start[3] = {dims[0] - 1, 0, 0}, one[3] = {1, 2, dims[2]};
        H5Sselect_hyperslab(space, H5S_SELECT_SET, start, nullptr, one, nullptr);
        const hid_t memory = H5Screate_simple(3, one, nullptr);
        c.last.resize(2 * dims[2]);
        H5Dread(data, H5T_NATIVE_UINT32, memory, space, H5P_DEFAULT, c.last.data());
        H5Sclose(memory);
    }
    H5Sclose(space);
    H5Dclose(data);
    const char* names[3] = {"start_time", "end_time", "temperature"};
    for (int i = 0; i < 3; ++i) {
        const hid_t d = H5Dopen2(file, names[i], H5P_DEFAULT);
        const hid_t s = H5Dget_space(d);
        hsize_t n = 0;
        H5Sget_simple_extent_dims(s, &n, nullptr);
        c.series[i] = n;
        H5Sclose(s);
        H5Dclose(d);
    }
    c.end = TextAttribute(file, "run_end");
    c.reason = TextAttribute(file, "run_end_reason");
    H5Fclose(file);
    return c;
}

}  // namespace adctoolstest
