// Whole-file reads and crash-safe replacement of small files.
#pragma once

#include <string>

namespace platform {

// Reads the whole file, in binary, into `contents`. False when it cannot be
// opened or read; `contents` is then unspecified.
bool readWholeFile(const std::string& path, std::string& contents);

// Replaces `path` with `contents` so that a reader, a crash or a full disk sees
// either the old file or the new one, never a mix: the bytes go to a temporary
// file beside it, which is flushed to disk and renamed over `path`. The file's
// permission bits are kept. A file without any write permission bit is treated
// as read-only and left alone. Returns false, with `path` untouched and no
// temporary file left behind, on any failure.
bool replaceFileAtomically(const std::string& path, const std::string& contents);

}  // namespace platform
