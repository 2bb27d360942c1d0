// Whole-file reads and writes, crash-safe replacement of small files, and
// files written or read block by block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Platform {

// Reads the whole file, in binary, into `contents`. False when it cannot be
// opened or read; `contents` is then unspecified.
bool readWholeFile(const std::string& path, std::string& contents);

// Reads a small file that must be a regular one (a symbolic link to one is
// fine) of at most `maxBytes` bytes. Anything else, a FIFO, a device, a
// folder or a larger file, is refused at once: nothing waits for a writer and
// nothing reads beyond `maxBytes + 1` bytes. False when the file is refused
// or cannot be opened or read; `contents` is then unspecified.
bool readSmallRegularFile(const std::string& path, size_t maxBytes, std::string& contents);

// Creates or truncates `path` and writes `size` bytes in one call, byte for
// byte. An existing file keeps its permissions. A path with a symbolic link
// on the way, or that is one, is not written. True only when every byte was
// written and the file closed without error; otherwise the file may hold part
// of the data.
bool writeWholeFile(const std::string& path, const void* data, size_t size);

// Replaces `path` with `contents` so that a reader, a crash or a full disk sees
// either the old file or the new one, never a mix: the bytes go to the
// temporary file temporaryFileOf(path), which is flushed to disk and renamed
// over `path`. The file's permission bits are kept. A file without any write
// permission bit is treated as read-only and left alone. Returns false, with
// `path` untouched and no temporary file left behind, on any failure.
bool replaceFileAtomically(const std::string& path, const std::string& contents);

// The same for a file that may not exist yet; a new file gets the default
// permissions.
bool writeFileAtomically(const std::string& path, const std::string& contents);

// The temporary file that the two writes above use for `path`. A process
// killed while writing leaves it behind; the next write replaces it, and
// whoever cleans up after a crash may delete it.
std::string temporaryFileOf(const std::string& path);

// Asks the system to put every file written so far on the file system that
// holds `path` on the disk, so that a power cut cannot lose them. False when
// that cannot be done.
bool flushFileSystem(const std::string& path);

// Puts the file or folder `path` on the disk: a file's data, a folder's
// entries (the names made or removed in it). False when that cannot be done.
bool syncPath(const std::string& path);

// A new file written block by block: one that must never replace what is
// there by accident (a download, a temporary file beside its target).
// One thread uses it at a time; the destructor closes what is still open.
class FileWriter {
public:
    FileWriter() = default;
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    // Creates `path`, which must not exist, without following a symbolic
    // link on the way or at the end. `mode`: its permission bits; negative
    // for the default ones. False, nothing created, on failure.
    bool create(const std::string& path, int mode = -1);
    // Opens the existing regular file `path` to add to its end, not through
    // a symbolic link at its end. False on failure.
    bool openToAppend(const std::string& path);
    // Empties the open file; what is written next starts it afresh.
    bool truncate();
    // Every byte, or false (a full disk, say).
    bool write(const void* data, size_t size);
    // Puts the file's data on the disk.
    bool sync();
    // False when the last data could not be stored.
    bool close();

private:
    int fd_ = -1;
};

// A file read at any offset by several threads at once.
class FileReader {
public:
    FileReader() = default;
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    // Opens the regular file `path` for reading, not through a symbolic link
    // at its end. False on failure.
    bool open(const std::string& path);
    bool isOpen() const { return fd_ >= 0; }
    // The file's size when it was opened.
    uint64_t size() const { return size_; }
    // Up to `size` bytes from `offset`: the count read, 0 at the end, -1 on
    // an error.
    long long readAt(uint64_t offset, void* buffer, size_t size) const;
    void close();

private:
    int fd_ = -1;
    uint64_t size_ = 0;
};

}  // namespace Platform
