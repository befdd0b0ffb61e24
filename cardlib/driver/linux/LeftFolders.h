#pragma once
// A driver that has to create its root folder removes it again when it stops; a
// killed one cannot, and leaves an empty folder behind. These remember, outside
// the folder (which must stay empty, to look untouched and to be mounted over),
// which folders a driver made, so that the next driver started on such a folder
// takes it over and removes it when it stops.
//
// The records live in a folder of the user's own: $XDG_RUNTIME_DIR/adc-card-driverd,
// else /run/adc-card-driverd for root and /tmp/adc-card-driverd-UID for others;
// one file per folder, named by its device and inode and holding its path. That
// folder is made with the first record and removed with the last.
// Nothing here is essential: where no record can be kept, a killed driver's
// folder stays, as it did before. Nothing here looks into a folder another
// driver may serve: what is recorded is checked against the mount table and the
// folders' locks (FolderLock.h), which live in the same folder of records.

#include <string>

namespace adccard {

// The folder of records; empty when there is none this user may trust (another
// user's, or open to others). `make`: made when it is missing.
std::string RecordsFolder(bool make);

// Removes the folder of records once it holds nothing any more.
void RemoveRecordsFolderIfEmpty(const std::string& records);

// The driver has just made `root`.
void RememberMadeFolder(const std::string& root);

// True when `root` is an empty folder that a driver made and did not remove:
// the caller takes it over and removes it when it stops. Records of folders that
// have gone are dropped on the way.
bool TakeOverLeftFolder(const std::string& root);

// The driver has removed the folder it made (or tried to).
void ForgetMadeFolder(const std::string& root);

}  // namespace adccard
