#pragma once
// The folder one driver serves at. Two drivers started at the same moment on one
// folder must not both mount there, nor race each other making and removing it:
// every start and every stop holds a lock on the folder's parent while it looks,
// makes, mounts, unmounts and removes. A folder that holds files is refused (the
// mount would hide them) unless the user allows it.

#include <string>

namespace adccard {

class ServedFolder {
public:
    explicit ServedFolder(const std::string& root);
    ~ServedFolder();  // unlocks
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
    // made it or took it over, then unlocks.
    void Leave();

private:
    bool Acquire(int seconds);

    std::string root_;
    std::string parent_;
    int lock_ = -1;
    bool locked_ = false;
    bool made_ = false;
};

}  // namespace adccard
