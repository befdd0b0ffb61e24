#pragma once
// The folder one driver serves at. Two drivers started at the same moment on one
// folder must not both mount there, nor race each other making and removing it:
// every start and every stop holds that folder's own lock (FolderLock.h, a file
// in the folder of records) while it looks, makes, mounts, unmounts and removes.
// Drivers on other folders, siblings included, never wait on it. A folder that
// holds files is refused (the mount would hide them) unless the user allows it.
//
// Nothing here looks into another driver's mount: whether the folder is served
// already, and by which driver, comes from the mount table and the folder's
// lock, never from the folder, whose driver may be stopped and would keep the
// one who looks waiting in the kernel.

#include <string>

#include "FolderLock.h"

namespace adccard {

class ServedFolder {
public:
    explicit ServedFolder(const std::string& root);
    ServedFolder(const ServedFolder&) = delete;
    ServedFolder& operator=(const ServedFolder&) = delete;

    // Locks, then takes the folder for this driver: makes it when it is missing,
    // takes over one a killed driver left. False, unlocked, with `error` saying
    // why, when another driver serves it (naming its process), when it is not a
    // folder, cannot be made, or holds files and `allowFiles` is false.
    bool Claim(bool allowFiles, std::string& error);

    // Once mounted: other drivers may look at the folder again.
    void Unlock();
    // Before unmounting. A lock that cannot be had within a few seconds is not
    // waited for: the driver stops anyway.
    void Lock();

    // Once unmounted, or when the mount failed: removes the folder if this driver
    // made it or took it over, then lets go of the folder's lock.
    void Leave();

private:
    std::string root_;
    // The root as the mount table writes it: absolute, without links.
    std::string point_;
    FolderLock lock_;
    bool made_ = false;
};

}  // namespace adccard
