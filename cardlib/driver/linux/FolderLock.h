#pragma once
// The lock of one folder a driver serves at, so that two drivers started at the
// same moment on one folder never both mount there nor race each other making
// and removing it, while drivers on other folders never wait on it.
//
// It is a file in the folder of records (LeftFolders.h), `.folder-HASH`, HASH
// naming the folder's absolute path, holding "PID\nPATH\n" of the driver that
// serves there. Two open-file-description locks of the file carry the rules:
//   - byte 0, the claim: held by a driver while it looks at the folder, makes,
//     mounts, unmounts and removes it;
//   - byte 1, the service: held by the driver from its claim to its end; the
//     kernel lets go of it when that driver dies, however it dies.
// So a driver that holds the claim tells, without touching the folder, whether
// a live driver serves there and which. Only this user's drivers keep their
// locks there: another user's driver on the same folder is not seen.

#include <string>

namespace adccard {

class FolderLock {
public:
    // `folder`: the served folder's absolute path without links.
    explicit FolderLock(std::string folder);
    ~FolderLock();  // lets go of both locks
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    enum class Outcome {
        Locked,    // the claim is this driver's
        Busy,      // another driver kept the claim for `seconds`
        Unlocked,  // there is no folder of records to lock in: go on without
    };
    // Takes the claim, waiting up to `seconds` for a driver that starts or stops
    // at the same folder.
    Outcome Claim(int seconds);
    // Lets go of the claim; the service stays.
    void Release();

    // With the claim: the process of the live driver that serves the folder, or
    // 0 when none does.
    long long Server() const;
    // With the claim: this driver serves the folder from now until Leave.
    void Serve();
    // The driver leaves (or gives up its start): with the claim, and no other
    // driver serving there, the lock file goes; then both locks.
    void Leave();

    // Whether a driver of this user starts, stops or serves at `folder` now.
    // Never waits.
    static bool InUse(const std::string& records, const std::string& folder);
    // Removes the lock files in `records` of folders no driver is at any more
    // and that nothing is mounted on. Never waits, and never looks into a folder.
    static void DropStale(const std::string& records);

    // The lock file's name in the folder of records.
    static std::string NameOf(const std::string& folder);

private:
    std::string folder_;
    std::string records_;
    std::string path_;
    int fd_ = -1;
    bool claimed_ = false;
};

}  // namespace adccard
