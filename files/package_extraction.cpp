#include "files/package_extraction.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "files/entry_path.h"
#include "platform/direct_path.h"
#include "platform/file_system.h"
#include "platform/write_seam.h"

namespace {

// Where this thread's diagnostics go: standard output, or the text of the
// entry that extractCurrentEntryAs is collecting them for.
thread_local std::string* collected = nullptr;

__attribute__((format(printf, 1, 2))) void say(const char* format, ...) {
    char line[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    if (collected != nullptr)
        *collected += line;
    else
        std::fputs(line, stdout);
}

// Collects what is said on this thread while it lives, when given a text.
class Collecting {
public:
    explicit Collecting(std::string* text) : previous_(collected) {
        if (text != nullptr) collected = text;
    }
    ~Collecting() { collected = previous_; }
    Collecting(const Collecting&) = delete;
    Collecting& operator=(const Collecting&) = delete;

private:
    std::string* previous_;
};

// Zip names are at most this long here; a longer one cannot be a file of an
// update, whose names are looked up in buffers of this size.
constexpr size_t kMaxEntryName = 255;

struct CurrentEntry {
    unz_file_info info;
    std::string name;  // the name to write, as the diagnostics show it
};

int readCurrentEntry(unzFile archive, CurrentEntry& entry) {
    char name[kMaxEntryName + 1];
    const int result =
        unzGetCurrentFileInfo(archive, &entry.info, name, sizeof name, nullptr, 0, nullptr, 0);
    if (result != UNZ_OK) {
        say("error %d with zipfile in unzGetCurrentFileInfo\n", result);
        return result;
    }
    // minizip leaves a name that fills the buffer unterminated; a NUL inside
    // the stored name would make the name used differ from the one checked.
    if (entry.info.size_filename > kMaxEntryName) return kExtractionBadArchive;
    name[entry.info.size_filename] = '\0';
    if (std::strlen(name) != entry.info.size_filename) return kExtractionBadArchive;
    entry.name = name;
    return kExtractionOk;
}

bool isFolderEntry(const std::string& localPath) {
    return localPath.empty() || localPath.back() == '/';
}

// The zip directory's "version made by" names the maker's system in its high
// byte; only a Unix maker stores the file's mode in the high 16 bits of the
// external attributes.
constexpr unsigned kMadeByUnix = 3;
constexpr unsigned kPermissionBits = 0777;  // never setuid, setgid or sticky
constexpr int kNoPackageMode = -1;

// The read, write and execute bits that the package gives the entry, or
// kNoPackageMode when it gives none.
int packagePermissions(const unz_file_info& info) {
    if (((info.version >> 8) & 0xFF) != kMadeByUnix) return kNoPackageMode;
    const unsigned bits = static_cast<unsigned>(info.external_fa >> 16) & kPermissionBits;
    return bits == 0 ? kNoPackageMode : static_cast<int>(bits);
}

// Unbuffered, so that each block of data reaches the file in one write call.
// Never through a symbolic link: the entry would land outside the folder.
// A temporary file that a crash left is replaced. The package's permission
// bits pass the umask, as for any file a program creates; without them the
// file takes `replacedMode` (the replaced file's bits, or the default ones
// when it is negative).
FILE* createOutput(const std::string& path, int packageMode, int replacedMode) {
    Platform::removeFile(path);
    FILE* file =
        packageMode == kNoPackageMode
            ? Platform::createFileWithoutLinks(path, replacedMode)
            : Platform::createNewFileWithoutLinks(path, static_cast<unsigned>(packageMode));
    if (file != nullptr) std::setvbuf(file, nullptr, _IONBF, 0);
    return file;
}

// The temporary file beside `target`. The first attempt fails when the
// entry's folders do not exist yet; they are created only then, so an
// existing installation costs no folder calls.
FILE* createOutputWithFolders(const std::string& target, const std::string& temporary,
                              int packageMode) {
    // Nothing could be renamed over a folder.
    if (Platform::entryKind(target) == Platform::PathKind::Folder) return nullptr;
    uint64_t size = 0;
    unsigned replaced = 0;
    const int replacedMode =
        Platform::fileSizeAndMode(target, size, replaced) ? static_cast<int>(replaced) : -1;
    FILE* file = createOutput(temporary, packageMode, replacedMode);
    if (file != nullptr) return file;
    const size_t slash = temporary.rfind('/');
    if (slash == std::string::npos) return nullptr;
    createDirectoryPath(temporary.substr(0, slash));
    return createOutput(temporary, packageMode, replacedMode);
}

// Streams the entry's data into `out`; counts the bytes in `written`.
int copyEntryData(unzFile archive, FILE* out, char* buffer, unsigned long& written) {
    written = 0;
    for (;;) {
        const int got = unzReadCurrentFile(archive, buffer, kExtractionBufferSize);
        if (got < 0) {
            say("error %d with zipfile in unzReadCurrentFile\n", got);
            return got;
        }
        if (got == 0) return kExtractionOk;
        if (!Platform::mayWrite() ||
            std::fwrite(buffer, 1, static_cast<size_t>(got), out) != static_cast<size_t>(got)) {
            say("error in writing extracted file\n");
            return kExtractionWriteError;
        }
        written += static_cast<unsigned long>(got);
    }
}

// The reader checks the CRC-32 only once it has delivered the whole announced
// size; a stream that ends early would otherwise pass as a shorter file.
int closeEntry(unzFile archive, const CurrentEntry& entry, unsigned long written) {
    int result = unzCloseCurrentFile(archive);
    if (result == UNZ_OK && written != entry.info.uncompressed_size) result = kExtractionCrcError;
    if (result != UNZ_OK) say("error %d with zipfile in unzCloseCurrentFile\n", result);
    return result;
}

int extractFolderEntry(const CurrentEntry& entry, const std::string& localPath) {
    say("creating directory: %s\n", entry.name.c_str());
    // An existing folder is what was asked for; any other failure shows when a
    // file is written into it.
    Platform::makeFolder(localPath);
    return kExtractionOk;
}

// The data go to a temporary file beside the target, which replaces the
// target in one rename once they are whole and checked: an installed file is
// never truncated or half written, and another name of it (the backup's link)
// keeps the old data.
int writeAndCheckEntry(unzFile archive, const CurrentEntry& entry, const std::string& localPath,
                       const std::string& temporary, char* buffer) {
    FILE* out = createOutputWithFolders(localPath, temporary, packagePermissions(entry.info));
    if (out == nullptr) {
        // The installed file stays as it was, so this entry is not installed:
        // the caller must learn it and roll back.
        say("error opening %s\n", entry.name.c_str());
        unzCloseCurrentFile(archive);
        return kExtractionWriteError;
    }

    say(" extracting: %s\n", entry.name.c_str());
    unsigned long written = 0;
    int result = copyEntryData(archive, out, buffer, written);
    if (result == kExtractionOk) Platform::startWritingBack(out);
    // A full disk may show only when the file is closed.
    if (std::fclose(out) != 0 && result == kExtractionOk) {
        say("error in writing extracted file\n");
        result = kExtractionWriteError;
    }
    if (result != kExtractionOk) {
        unzCloseCurrentFile(archive);
        return result;
    }

    setEntryFileTime(temporary, entry.info.dosDate);
    result = closeEntry(archive, entry, written);
    if (result != kExtractionOk) return result;
    if (Platform::renameFile(temporary, localPath) != Platform::Renaming::Renamed) {
        say("error in writing extracted file\n");
        return kExtractionWriteError;
    }
    return kExtractionOk;
}

int extractFileEntry(unzFile archive, const CurrentEntry& entry, const std::string& localPath,
                     char* buffer) {
    const int opened = unzOpenCurrentFilePassword(archive, nullptr);
    if (opened != UNZ_OK) {
        say("error %d with zipfile in unzOpenCurrentFilePassword\n", opened);
        unzCloseCurrentFile(archive);
        return opened;
    }
    const std::string temporary = extractionTemporaryOf(localPath);
    const int result = writeAndCheckEntry(archive, entry, localPath, temporary, buffer);
    if (result != kExtractionOk) Platform::removeFile(temporary);
    return result;
}

int extractEntry(unzFile archive, const std::string* path) {
    CurrentEntry entry;
    const int read = readCurrentEntry(archive, entry);
    if (read != kExtractionOk) return read;
    if (path != nullptr) entry.name = *path;

    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kExtractionBufferSize]);
    if (!buffer) {
        say("Error allocating memory\n");
        return kExtractionInternalError;
    }

    if (!isSafeRelativePath(entry.name)) return kExtractionBadArchive;
    const std::string localPath = toLocalPath(entry.name);
    if (isFolderEntry(localPath)) return extractFolderEntry(entry, localPath);
    return extractFileEntry(archive, entry, localPath, buffer.get());
}

}  // namespace

std::string extractionTemporaryOf(const std::string& path) { return path + ".extracting"; }

int extractCurrentEntry(unzFile archive) { return extractEntry(archive, nullptr); }

int extractCurrentEntryAs(unzFile archive, const std::string& path, std::string* diagnostics) {
    const Collecting collecting(diagnostics);
    return extractEntry(archive, &path);
}

int createDirectoryPath(const std::string& path) {
    if (path.empty()) return 0;
    std::string folder = toLocalPath(path);
    if (folder.back() == '/') folder.pop_back();
    if (folder.empty()) return 0;
    // Creating folders below a link would create them wherever it points.
    if (Platform::pathHasLink(folder)) return 0;
    if (Platform::makeFolder(folder) == Platform::FolderCreation::Created) return 1;

    // Walk down from the top; folders that exist already are passed over.
    for (size_t i = 1; i <= folder.size(); ++i) {
        if (i < folder.size() && folder[i] != '/') continue;
        const std::string partial = folder.substr(0, i);
        if (Platform::makeFolder(partial) == Platform::FolderCreation::ParentMissing) {
            say("couldn't create directory %s\n", partial.c_str());
            return 0;
        }
    }
    return 1;
}

void setEntryFileTime(const std::string& path, unsigned long dosDateTime) {
    const unsigned date = static_cast<unsigned>((dosDateTime >> 16) & 0xFFFF);
    const unsigned time = static_cast<unsigned>(dosDateTime & 0xFFFF);
    Platform::LocalDateTime when;
    when.year = static_cast<int>((date >> 9) & 0x7F) + 1980;
    when.month = static_cast<int>((date >> 5) & 0x0F);
    when.day = static_cast<int>(date & 0x1F);
    when.hour = static_cast<int>((time >> 11) & 0x1F);
    when.minute = static_cast<int>((time >> 5) & 0x3F);
    when.second = static_cast<int>(time & 0x1F) * 2;
    Platform::setFileTime(path, when);
}
