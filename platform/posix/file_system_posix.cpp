/*
 * POSIX implementation of the file-system calls, each a thin wrapper over one or two system calls
 * (stat, lstat, link, rename, renameat2, mkdir, rmdir, unlink, utimensat) whose errno is
 * translated into the header's result enums. ENOENT and ENOTDIR both count as "missing". linkFile,
 * renameFile and moveToFreeName ask mayWrite first and fail without touching the disk when
 * refused. The only shared state is a mutex inside setFileTime that makes mktime calls take turns.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/file_system.h"
#include "platform/write_seam.h"

namespace Platform {

namespace {

// A name is "missing" when its own entry is absent or a component on the way is
// not a folder: either way nothing can be there.
bool isMissingError(int error) { return error == ENOENT || error == ENOTDIR; }

// Checks field ranges only; the year is any int, and what is left of the date is up to mktime.
bool isValid(const LocalDateTime& t) {
    return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 && t.hour >= 0 &&
           t.hour <= 23 && t.minute >= 0 && t.minute <= 59 && t.second >= 0 && t.second <= 59;
}

}  // namespace

PathKind pathKind(const std::string& path) {
    struct stat info;
    // stat follows links; an error other than "missing" (EACCES, ELOOP) is reported as Other.
    if (stat(path.c_str(), &info) != 0)
        return isMissingError(errno) ? PathKind::Missing : PathKind::Other;
    if (S_ISREG(info.st_mode)) return PathKind::File;
    if (S_ISDIR(info.st_mode)) return PathKind::Folder;
    return PathKind::Other;
}

PathKind entryKind(const std::string& path) {
    struct stat info;
    // lstat does not follow: a link is neither S_ISREG nor S_ISDIR, so it becomes Other.
    if (lstat(path.c_str(), &info) != 0)
        return isMissingError(errno) ? PathKind::Missing : PathKind::Other;
    if (S_ISREG(info.st_mode)) return PathKind::File;
    if (S_ISDIR(info.st_mode)) return PathKind::Folder;
    return PathKind::Other;
}

bool fileSizeAndMode(const std::string& path, uint64_t& size, unsigned& mode) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    size = static_cast<uint64_t>(info.st_size);
    // 07777 keeps the setuid, setgid and sticky bits with rwx and drops the file-type bits.
    mode = static_cast<unsigned>(info.st_mode & 07777);
    return true;
}

bool listFolder(const std::string& path, std::vector<std::string>& names) {
    names.clear();
    DIR* folder = opendir(path.c_str());
    if (folder == nullptr) return false;
    // readdir returns null both at the end and on an error; only errno tells them apart, so it is
    // cleared first.
    errno = 0;
    while (const struct dirent* entry = readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    const bool complete = errno == 0;
    closedir(folder);
    return complete;
}

bool removeTree(const std::string& path) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) return isMissingError(errno);
    // A file or symbolic link is unlinked, never entered; one already gone counts as removed.
    if (!S_ISDIR(info.st_mode)) return unlink(path.c_str()) == 0 || isMissingError(errno);
    std::vector<std::string> names;
    if (!listFolder(path, names)) return false;
    bool removed = true;
    // The recursive call comes before `&& removed`, so every child is still tried after an earlier
    // one fails.
    for (const std::string& name : names) removed = removeTree(path + "/" + name) && removed;
    // rmdir succeeds only once all children are gone.
    return removed && (rmdir(path.c_str()) == 0 || isMissingError(errno));
}

bool freeSpace(const std::string& path, uint64_t& bytes) {
    struct statvfs info;
    if (statvfs(path.c_str(), &info) != 0) return false;
    // f_bavail counts blocks open to unprivileged writers, in units of f_frsize: 1000 blocks of
    // 4096 give 4096000 bytes.
    bytes = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
    return true;
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat first;
    struct stat second;
    // One file means the same device and inode numbers.
    return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

LinkCreation linkFile(const std::string& existing, const std::string& linkPath) {
    if (!mayWrite(WriteKind::Link)) return LinkCreation::Failed;
    if (link(existing.c_str(), linkPath.c_str()) == 0) return LinkCreation::Linked;
    // These errors mean a link cannot exist here, so the caller copies instead.
    switch (errno) {
        case EXDEV:
        case EPERM:  // a file system without hard links answers so
        case EOPNOTSUPP:
        case EMLINK: return LinkCreation::NotPossible;
        default: return LinkCreation::Failed;
    }
}

Renaming renameFile(const std::string& from, const std::string& to) {
    if (!mayWrite(WriteKind::Rename)) return Renaming::Failed;
    if (rename(from.c_str(), to.c_str()) != 0)
        return errno == EXDEV ? Renaming::OtherFileSystem : Renaming::Failed;
    // Two names of one file: the system leaves both in place.
    struct stat source;
    // rename between two names of one file succeeds without doing anything; `from` still being
    // there shows that case, and it is unlinked.
    if (lstat(from.c_str(), &source) == 0 && unlink(from.c_str()) != 0) return Renaming::Failed;
    return Renaming::Renamed;
}

Moving moveToFreeName(const std::string& from, const std::string& to) {
    if (!mayWrite(WriteKind::Rename)) return Moving::Failed;
#ifdef RENAME_NOREPLACE
    // RENAME_NOREPLACE makes the kernel refuse an existing `to` in the same step as the move.
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return Moving::Moved;
    if (errno == EEXIST) return Moving::NameTaken;
    // Some file systems cannot promise not to replace; the caller's lock on
    // the installation keeps others from taking the name meanwhile.
    if (errno != EINVAL && errno != ENOSYS) return Moving::Failed;
#endif
    struct stat existing;
    // lstat, so a symbolic link named `to` also counts as taken.
    if (lstat(to.c_str(), &existing) == 0) return Moving::NameTaken;
    if (!isMissingError(errno)) return Moving::Failed;
    return rename(from.c_str(), to.c_str()) == 0 ? Moving::Moved : Moving::Failed;
}

FolderCreation makeFolder(const std::string& path) {
    // The process's umask takes bits away from 0777.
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
    // A folder is refused before unlink is tried.
    if (S_ISDIR(info.st_mode)) return FileRemoval::Failed;
    if (unlink(path.c_str()) == 0) return FileRemoval::Removed;
    // A file removed by someone else between lstat and unlink counts as Absent.
    return isMissingError(errno) ? FileRemoval::Absent : FileRemoval::Failed;
}

bool setFileTime(const std::string& path, const LocalDateTime& when) {
    if (!isValid(when)) return false;
    std::tm local{};
    // struct tm counts years from 1900 and months from 0: 2024-03 becomes 124 and 2.
    local.tm_year = when.year - 1900;
    local.tm_mon = when.month - 1;
    local.tm_mday = when.day;
    local.tm_hour = when.hour;
    local.tm_min = when.minute;
    local.tm_sec = when.second;
    local.tm_isdst = -1;  // let the time zone rules decide, as a wall clock would
    // mktime reloads the C library's process-wide time zone on every call,
    // and entries extracted in parallel stamp their files at the same time:
    // the calls take turns.
    static std::mutex timeZone;
    std::time_t seconds;
    {
        std::lock_guard<std::mutex> turn(timeZone);
        seconds = std::mktime(&local);
    }
    // mktime's result -1 marks a time it cannot represent.
    if (seconds == static_cast<std::time_t>(-1)) return false;

    // POSIX keeps no settable creation time; the last-write time carries the
    // package's date.
    struct timespec times[2];
    times[0].tv_sec = 0;
    // UTIME_OMIT leaves the access time as it is; tv_sec is then ignored.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = seconds;
    times[1].tv_nsec = 0;
    // Flags 0: a symbolic link at `path` is followed and its target stamped.
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

}  // namespace Platform
