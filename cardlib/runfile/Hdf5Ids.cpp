/*
 * Thin helpers over HDF5's C interface for building spaces and text types, writing and reading
 * scalar attributes, and inspecting data sets. Temporary identifiers sit in Id objects, so early
 * returns close them too. Failures come back as false, 0, -1 or an Id that is not Valid.
 */
#include "Hdf5Ids.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace adccard::runfile {

// The rank comes from `dims` alone, so `max` must list as many dimensions.
Id Space(std::initializer_list<hsize_t> dims, std::initializer_list<hsize_t> max)
{
    std::vector<hsize_t> d(dims), m(max);
    return Id(H5Screate_simple(int(d.size()), d.data(), m.data()), H5Sclose);
}

Id FixedString(std::size_t size)
{
    Id type(H5Tcopy(H5T_C_S1), H5Tclose);
    // HDF5 refuses a string type of size zero, hence at least one byte.
    H5Tset_size(*type, std::max<std::size_t>(size, 1));
    H5Tset_strpad(*type, H5T_STR_NULLTERM);
    H5Tset_cset(*type, H5T_CSET_UTF8);
    return type;
}

bool SetText(hid_t object, const char* name, const std::string& text, std::size_t size, bool make)
{
    const std::size_t n = size ? size : text.size() + 1;
    Id type = FixedString(n);
    std::vector<char> value(n, '\0');
    // Copies at most n - 1 bytes, so the last stays zero: with size 4, "running" is stored as
    // "run".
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
    // A negative answer is an error and zero means missing; both leave `number` untouched.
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
    // A variable-length string is refused because its size is that of a reference, not of its
    // characters.
    if (!stored.Valid() || H5Tget_class(*stored) != H5T_STRING || H5Tis_variable_str(*stored) > 0)
        return false;
    const std::size_t n = H5Tget_size(*stored);
    Id type = FixedString(n);
    // The spare byte ends the text even when all n bytes are filled.
    std::vector<char> value(n + 1, '\0');
    if (H5Aread(*attribute, *type, value.data()) < 0) return false;
    text = value.data();
    return true;
}

int DeflateLevel(hid_t data)
{
    Id create(H5Dget_create_plist(data), H5Pclose);
    const int n = H5Pget_nfilters(*create);
    int level = 0;
    for (int i = 0; i < n; ++i) {
        unsigned flags = 0, values[8] = {}, config = 0;
        // Going in, `count` is the room in `values`; coming back, it is the number of the filter's
        // parameters. Deflate's first one is its level.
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
    // There is room for three dimensions, so a data set must not have more. One of (5, 2, 1000)
    // gives 5, and a scalar gives 0.
    hsize_t dims[3] = {};
    if (H5Sget_simple_extent_dims(*space, dims, nullptr) < 0) return 0;
    return dims[0];
}

}  // namespace adccard::runfile
