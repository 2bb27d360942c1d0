#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/folder_lock.h"

namespace Platform {

FolderLock::~FolderLock() { unlock(); }

// An advisory lock on the folder itself rather than on a lock file: nothing
// is added to the installation, and the system drops it when the process
// ends however it ends. Each open gets a lock of its own, so two holders in
// one process exclude each other too.
bool FolderLock::tryLock(const std::string& folder) {
    unlock();
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int result;
    do {
        result = flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        close(fd);
        return false;
    }
    handle_ = fd;
    return true;
}

void FolderLock::unlock() {
    if (handle_ < 0) return;
    close(handle_);  // releases the lock
    handle_ = -1;
}

}  // namespace Platform
