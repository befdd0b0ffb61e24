/*
 * Stands in for the HDF5 run file in a build without HDF5: opening and taking an acquisition are
 * refused with a reason, finishing succeeds with nothing to do, and both counts are zero.
 */
#include "Hdf5RunFile.h"

namespace adctools {

// Empty, but it must be complete before the constructor and destructor below, which create and
// delete it.
struct Hdf5RunFile::State {};

bool Hdf5RunFile::Available() { return false; }

Hdf5RunFile::Hdf5RunFile() : state_(std::make_unique<State>()) {}

Hdf5RunFile::~Hdf5RunFile() = default;

bool Hdf5RunFile::Open(const std::string&, const RunFileSettings&, int, Existing, std::string& why)
{
    why = "--hdf5 is not available: this adcctl was built without HDF5";
    return false;
}

bool Hdf5RunFile::Take(const Acquisition&, std::string& why)
{
    why = "--hdf5 is not available";
    return false;
}

bool Hdf5RunFile::Finish(const std::string&, const std::string&, bool, std::string&) { return true; }

std::uint64_t Hdf5RunFile::Count() const { return 0; }
std::uint64_t Hdf5RunFile::CountBefore() const { return 0; }

}  // namespace adctools
