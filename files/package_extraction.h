// Writing one entry of an open zip archive (the update package) onto disk.
//
// Called on the update task's thread only, one entry at a time. Paths are
// relative to the current folder, which is the installation folder. Problems
// and every extracted file are also announced on standard output; the results
// are what callers act on.
#pragma once

#include <unzip.h>

#include <string>

// Results of extractCurrentEntry: minizip's own codes, plus any negative code
// of the decompressor that minizip passes through.
enum ExtractionResult : int {
    kExtractionOk = UNZ_OK,                        // 0
    kExtractionWriteError = UNZ_ERRNO,             // -1: the file could not be created or written
    kExtractionBadParameter = UNZ_PARAMERROR,      // -102
    kExtractionBadArchive = UNZ_BADZIPFILE,        // -103: also an unsafe or overlong entry name
    kExtractionInternalError = UNZ_INTERNALERROR,  // -104: no copy buffer
    kExtractionCrcError = UNZ_CRCERROR,            // -105: the data are not what the directory says
};

// Size of the one buffer through which an entry's data stream to disk. Each
// fill is one write call: at 8 KiB those calls cost a fifth of the
// extraction's time.
constexpr unsigned kExtractionBufferSize = 128 * 1024;

// Writes the archive's current entry at its stored path below the current
// folder ("\" taken as "/"), creating the folders it needs and replacing an
// existing file; stamps it with the entry's date and time. The data go to
// extractionTemporaryOf(path), which is renamed over the path once they are
// whole and their CRC-32 holds: the file at the path is at every moment
// wholly the old one or wholly the new one, and its other names (hard links)
// keep the old data. The file gets the read, write and execute bits that the
// package stores for the entry (a Unix maker's mode), as far as the umask
// lets them through, never setuid, setgid or sticky; an entry without them
// keeps the permission bits of the file it replaces, and a new one gets the
// default ones. An entry whose name
// ends with a separator creates that folder only. Entries are read without a
// password.
//
// An absolute name, a drive prefix or a ".." component writes nothing and
// gives kExtractionBadArchive. A path through a symbolic link is never
// written; a link at the path itself is replaced, not followed. A file that
// cannot be created gives kExtractionWriteError. Any failure leaves the file
// at the path as it was and removes the temporary file; folders created for
// it stay, for the caller to remove.
//
// `archive` stays open, with no entry open for reading, in every case.
int extractCurrentEntry(unzFile archive);

// The temporary file beside `path` through which extraction replaces it. A
// process that ends during an extraction leaves it behind.
std::string extractionTemporaryOf(const std::string& path);

// The same, but writes the entry at `path` (same rules) instead of its stored
// name. The installation locates entries ignoring letter case and writes them
// under the name it backs up and removes, so that a case-sensitive file system
// sees one file, not two. `diagnostics`, when given, receives the lines
// that would go to standard output, so that entries extracted side by side
// on several threads can be reported in order. Any thread may call, each
// with an archive handle of its own.
int extractCurrentEntryAs(unzFile archive, const std::string& path,
                          std::string* diagnostics = nullptr);

// Creates every missing folder of `path` ("/" or "\" between folders), outer
// ones first. Returns 1 when done, 0 when `path` is empty, runs through a
// symbolic link, or a folder could not be created because the one above it is
// missing.
int createDirectoryPath(const std::string& path);

// Sets the last-write time of the file `path` to a zip entry's DOS date (high
// 16 bits) and time (low 16 bits), read as local time. A file that cannot be
// reached, or an impossible date, leaves the file's times unchanged.
void setEntryFileTime(const std::string& path, unsigned long dosDateTime);
