// Whole-file reads and writes, and crash-safe replacement of small files.
#pragma once

#include <cstddef>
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

}  // namespace Platform
