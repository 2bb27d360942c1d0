// Folders, links, renames, file removal, free space and file times: what
// installing an update needs from the file system beyond reading and writing
// bytes. Every call that changes the disk asks the write seam first
// (platform/write_seam.h).
//
// Paths use "/" between folders. Every call may be made from any thread; none
// keeps state between calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Platform {

enum class PathKind {
    Missing,  // nothing there (a folder on the way may be missing too)
    File,     // a regular file
    Folder,
    Other,  // a device, socket, or a path that cannot be examined
};

// What is at `path` now. Symbolic links are followed.
PathKind pathKind(const std::string& path);

// What the entry `path` itself is: a symbolic link is Other, never followed.
PathKind entryKind(const std::string& path);

// Size in bytes and permission bits of the regular file `path` (links
// followed). False when there is no such file.
bool fileSizeAndMode(const std::string& path, uint64_t& size, unsigned& mode);

// The names in the folder `path`, without "." and "..", in no order. False
// when the folder cannot be read.
bool listFolder(const std::string& path, std::vector<std::string>& names);

// Removes `path` and, when it is a folder, everything in it. Symbolic links
// are removed, never followed. Something already gone counts as removed.
bool removeTree(const std::string& path);

// Bytes that an unprivileged writer may still use on the file system that
// holds `path`. False when that cannot be learned.
bool freeSpace(const std::string& path, uint64_t& bytes);

// Whether `a` and `b` are two names of one file (links followed).
bool sameFile(const std::string& a, const std::string& b);

enum class LinkCreation {
    Linked,
    NotPossible,  // another file system, or links not supported there: copy instead
    Failed,
};

// Gives the existing file `existing` the second name `linkPath` (a hard link:
// one file, two names; no data written). `linkPath` must not exist.
LinkCreation linkFile(const std::string& existing, const std::string& linkPath);

enum class Renaming {
    Renamed,
    OtherFileSystem,  // the two names lie on different file systems
    Failed,
};

// Moves the file `from` to `to` in one step, replacing a file already named
// `to`: a reader sees the old file or the new one, never a mix. When both
// names are the same file, `from` is removed.
Renaming renameFile(const std::string& from, const std::string& to);

enum class Moving {
    Moved,
    NameTaken,  // something already has the name `to`; nothing moved
    Failed,
};

// Gives the entry `from` (a file, a folder or a symbolic link, which is moved
// itself, never followed) the new name `to` on the same file system, never
// replacing anything already named `to`.
Moving moveToFreeName(const std::string& from, const std::string& to);

enum class FolderCreation {
    Created,
    AlreadyExists,  // something (folder or file) already has that name
    ParentMissing,  // a folder above it does not exist
    Failed,         // anything else: permissions, full disk, name too long
};

// Creates the one folder `path` (its parent must exist). A trailing "/" is
// allowed.
FolderCreation makeFolder(const std::string& path);

// Removes the folder `path`, which must be empty. False when it is not
// removed, including when it does not exist.
bool removeFolder(const std::string& path);

enum class FileRemoval {
    Removed,
    Absent,  // there was no file to remove
    Failed,
};

// Deletes the file `path`. Never removes a folder.
FileRemoval removeFile(const std::string& path);

// A calendar date and wall-clock time in the machine's local time zone.
struct LocalDateTime {
    int year;    // e.g. 2024
    int month;   // 1 to 12
    int day;     // 1 to 31
    int hour;    // 0 to 23
    int minute;  // 0 to 59
    int second;  // 0 to 59
};

// Stamps the existing file `path` with `when` as its last-write time (and as
// its creation time where the platform keeps one that can be set), leaving its
// last-access time as it is. False, with the file's times unchanged, when the
// file cannot be reached or `when` is not a valid date and time.
bool setFileTime(const std::string& path, const LocalDateTime& when);

}  // namespace Platform
