// Keeps two processes (a launcher and a console updater, say) from updating
// the same installation at once: each takes the installation folder's lock
// before it touches anything, and one that cannot have it stays away.
//
// The lock belongs to the object that took it and ends with it, also when the
// process dies. One object is used by one thread at a time.
#pragma once

#include <string>

namespace Platform {

class FolderLock {
public:
    FolderLock() = default;
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Takes the lock on `folder` without waiting. False when another holder
    // has it, or when it cannot be taken at all.
    bool tryLock(const std::string& folder);
    void unlock();

private:
    int handle_ = -1;
};

}  // namespace Platform
