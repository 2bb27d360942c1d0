#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/file_system.h"

namespace Platform {

namespace {

// A name is "missing" when its own entry is absent or a component on the way is
// not a folder: either way nothing can be there.
bool isMissingError(int error) { return error == ENOENT || error == ENOTDIR; }

bool isValid(const LocalDateTime& t) {
    return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 && t.hour >= 0 &&
           t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 && t.second <= 59;
}

}  // namespace

PathKind pathKind(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return isMissingError(errno) ? PathKind::Missing : PathKind::Other;
    if (S_ISREG(info.st_mode)) return PathKind::File;
    if (S_ISDIR(info.st_mode)) return PathKind::Folder;
    return PathKind::Other;
}

FolderCreation makeFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0777) == 0) return FolderCreation::Created;
    if (errno == EEXIST) return FolderCreation::AlreadyExists;
    if (isMissingError(errno)) return FolderCreation::ParentMissing;
    return FolderCreation::Failed;
}

bool removeFolder(const std::string& path) { return rmdir(path.c_str()) == 0; }

FileRemoval removeFile(const std::string& path) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) {
        return isMissingError(errno) ? FileRemoval::Absent : FileRemoval::Failed;
    }
    if (S_ISDIR(info.st_mode)) return FileRemoval::Failed;
    if (unlink(path.c_str()) == 0) return FileRemoval::Removed;
    return isMissingError(errno) ? FileRemoval::Absent : FileRemoval::Failed;
}

bool setFileTime(const std::string& path, const LocalDateTime& when) {
    if (!isValid(when)) return false;
    std::tm local{};
    local.tm_year = when.year - 1900;
    local.tm_mon = when.month - 1;
    local.tm_mday = when.day;
    local.tm_hour = when.hour;
    local.tm_min = when.minute;
    local.tm_sec = when.second;
    local.tm_isdst = -1;  // let the time zone rules decide, as a wall clock would
    const std::time_t seconds = std::mktime(&local);
    if (seconds == static_cast<std::time_t>(-1)) return false;

    // POSIX keeps no settable creation time; the last-write time carries the
    // package's date.
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = seconds;
    times[1].tv_nsec = 0;
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

}  // namespace Platform
