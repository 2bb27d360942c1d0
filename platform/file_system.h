// Folders, file removal and file times: what installing an update needs from
// the file system beyond reading and writing bytes.
//
// Paths use "/" between folders. Every call may be made from any thread; none
// keeps state between calls.
#pragma once

#include <string>

namespace Platform {

enum class PathKind {
    Missing,  // nothing there (a folder on the way may be missing too)
    File,     // a regular file
    Folder,
    Other,  // a device, socket, or a path that cannot be examined
};

// What is at `path` now. Symbolic links are followed.
PathKind pathKind(const std::string& path);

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
