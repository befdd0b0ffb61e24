/*
 * Stands in for the HDF5 writer where the program is built without HDF5: opening and taking an
 * acquisition fail with a reason in `why`, and the counts stay at zero.
 */
#include "Hdf5RunFile.h"

namespace adccard {

// Empty but complete, as std::make_unique below needs.
struct Hdf5RunFile::State {};

bool Hdf5RunFile::Available() { return false; }

Hdf5RunFile::Hdf5RunFile() : state_(std::make_unique<State>()) {}

Hdf5RunFile::~Hdf5RunFile() = default;

bool Hdf5RunFile::Open(const std::string&, const RunFileSettings&, const RunFileRun&, const Opening&,
                       std::string& why)
{
    why = "HDF5 run files are not available: this program was built without HDF5";
    return false;
}

bool Hdf5RunFile::Take(const Acquisition&, std::string& why)
{
    why = "HDF5 run files are not available";
    return false;
}

// With nothing ever opened there is nothing to close, so this succeeds and leaves the last text
// alone.
bool Hdf5RunFile::Finish(const std::string&, const std::string&, std::string&) { return true; }

Hdf5RunFile::Failure Hdf5RunFile::LastFailure() const { return Failure::kCannotWrite; }
int Hdf5RunFile::Level() const { return 0; }
std::uint64_t Hdf5RunFile::Count() const { return 0; }
std::uint64_t Hdf5RunFile::CountBefore() const { return 0; }
std::uint64_t Hdf5RunFile::RunNumber() const { return 0; }

}  // namespace adccard
