#pragma once
// HDF5's identifiers as objects that close themselves, and the few attribute
// and extent helpers a run file needs.

#include <hdf5.h>

#include <cstddef>
#include <initializer_list>
#include <string>

namespace adccard::runfile {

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

Id Space(std::initializer_list<hsize_t> dims, std::initializer_list<hsize_t> max);
// A fixed-length UTF-8 text type of `size` bytes, terminator included.
Id FixedString(std::size_t size);

// A text attribute: made (`make`), or written in place, of `size` bytes (0: the text's own).
bool SetText(hid_t object, const char* name, const std::string& text, std::size_t size = 0, bool make = true);
bool SetNumber(hid_t object, const char* name, long long number);
// False where the attribute is missing or of another type.
bool GetNumber(hid_t object, const char* name, long long& number);
bool GetText(hid_t object, const char* name, std::string& text);

// The length of a data set's first dimension (0 where it cannot be read).
hsize_t Extent(hid_t dataset);
// The deflate level of a data set's filters: 0 for none, -1 for filters this
// writer does not make.
int DeflateLevel(hid_t dataset);

}  // namespace adccard::runfile
