// The stored package, opened once and read through that one descriptor: its
// SHA-256 is computed and its archive read from the same open file, so that
// whatever replaces the directory entry after the check cannot change what
// is extracted. Nothing of the package is held in memory.
//
// Opened by the update cycle's thread; once open, any thread may open and
// use archives of its own on it (each minizip handle is used by one thread).
#pragma once

#include <unzip.h>

#include <string>

#include "platform/files.h"

namespace Update {

class PackageFile {
public:
    // False when `path` is not a regular file that can be read.
    bool open(const std::string& path);
    void close();
    bool isOpen() const { return file_.isOpen(); }

    // The SHA-256 of the whole file in lower-case hex; empty when it cannot
    // be read.
    std::string sha256Hex() const;

    // A new minizip handle on the open file; null when it is not a zip
    // archive. The caller closes it with unzClose before this object closes.
    unzFile openArchive() const;

private:
    Platform::FileReader file_;
};

}  // namespace Update
