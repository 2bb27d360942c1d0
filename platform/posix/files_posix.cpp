#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "platform/direct_path.h"
#include "platform/files.h"
#include "platform/write_seam.h"

namespace Platform {

namespace {

bool writeAll(int fd, const std::string& contents) {
    if (!mayWrite()) return false;
    size_t done = 0;
    while (done < contents.size()) {
        const ssize_t n = write(fd, contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Reads until the file ends or `limit` bytes are in: into `contents`, sized
// to the length expected, and grown by half (never past `limit`) when more
// arrives. Leaves `contents` holding what was read; false on a read error.
bool readToEnd(int fd, std::string& contents, size_t limit) {
    size_t done = 0;
    bool ok = true;
    for (;;) {
        if (done == contents.size()) {
            // One byte beyond the expected length shows a file that grew.
            if (done >= limit) break;
            const size_t grown = done + (done < 8192 ? 8192 : done / 2);
            contents.resize(grown < limit ? grown : limit);
        }
        const ssize_t n = read(fd, &contents[done], contents.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    contents.resize(done);
    return ok;
}

std::string parentFolder(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

bool readWholeFile(const std::string& path, std::string& contents) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // Sized once from the file's length: growing the text block by block
    // would copy a large file several times over.
    struct stat info;
    size_t expected = 0;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        expected = static_cast<size_t>(info.st_size);
    contents.clear();
    contents.resize(expected);
    const bool ok = readToEnd(fd, contents, SIZE_MAX);
    close(fd);
    return ok;
}

bool readSmallRegularFile(const std::string& path, size_t maxBytes, std::string& contents) {
    // Without O_NONBLOCK opening a FIFO would wait for a writer; the type is
    // known only once the file is open.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<uint64_t>(info.st_size) > maxBytes) {
        close(fd);
        return false;
    }
    // The file may grow between the check and the read: one byte beyond the
    // bound shows it.
    contents.assign(maxBytes + 1, '\0');
    const bool ok = readToEnd(fd, contents, maxBytes + 1);
    close(fd);
    return ok && contents.size() <= maxBytes;
}

std::string temporaryFileOf(const std::string& path) { return path + ".new"; }

namespace {

// `keepMode`: the permission bits to give the file; null for the default ones.
bool writeThroughTemporary(const std::string& path, const std::string& contents,
                           const mode_t* keepMode) {
    // A fixed name rather than a unique one: a crash leaves at most one such
    // file, which the next write replaces and a clean-up can find.
    const std::string temporary = temporaryFileOf(path);
    unlink(temporary.c_str());
    const int fd =
        open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return false;

    bool ok = (keepMode == nullptr || fchmod(fd, *keepMode) == 0) && writeAll(fd, contents) &&
              fsync(fd) == 0;
    ok = (close(fd) == 0) && ok;
    if (ok) ok = mayWrite(WriteKind::Rename) && rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) {
        unlink(temporary.c_str());
        return false;
    }

    // Make the rename itself durable.
    const int folder = open(parentFolder(path).c_str(), O_RDONLY | O_DIRECTORY);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return true;
}

}  // namespace

bool replaceFileAtomically(const std::string& path, const std::string& contents) {
    struct stat existing;
    if (stat(path.c_str(), &existing) != 0) return false;
    if ((existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || access(path.c_str(), W_OK) != 0)
        return false;
    const mode_t mode = existing.st_mode & 07777;
    return writeThroughTemporary(path, contents, &mode);
}

bool writeFileAtomically(const std::string& path, const std::string& contents) {
    struct stat existing;
    if (stat(path.c_str(), &existing) == 0) return replaceFileAtomically(path, contents);
    return writeThroughTemporary(path, contents, nullptr);
}

bool flushFileSystem(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool flushed = syncfs(fd) == 0;
    close(fd);
    return flushed;
}

bool syncPath(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = fsync(fd) == 0;
    close(fd);
    return synced;
}

bool writeWholeFile(const std::string& path, const void* data, size_t size) {
    // A link on the way would carry the bytes out of the installation.
    FILE* file = createFileWithoutLinks(path);
    if (file == nullptr) return false;
    const bool written = mayWrite() && (size == 0 || std::fwrite(data, 1, size, file) == size);
    // Buffered data meet a full disk only when the file is closed.
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}

FileWriter::~FileWriter() { close(); }

bool FileWriter::create(const std::string& path, int mode) {
    close();
    const mode_t permissions = mode < 0 ? 0666 : static_cast<mode_t>(mode);
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions);
    if (fd_ < 0) return false;
    // The process's umask would take bits away from the ones asked for.
    if (mode >= 0 && fchmod(fd_, permissions) != 0) {
        close();
        unlink(path.c_str());
        return false;
    }
    return true;
}

bool FileWriter::openToAppend(const std::string& path) {
    close();
    fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) return false;
    struct stat info;
    if (fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        close();
        return false;
    }
    return true;
}

bool FileWriter::truncate() { return fd_ >= 0 && mayWrite() && ftruncate(fd_, 0) == 0; }

bool FileWriter::write(const void* data, size_t size) {
    if (fd_ < 0 || !mayWrite()) return false;
    const char* bytes = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd_, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool FileWriter::sync() { return fd_ >= 0 && fsync(fd_) == 0; }

bool FileWriter::close() {
    if (fd_ < 0) return true;
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    return closed;
}

FileReader::~FileReader() { close(); }

bool FileReader::open(const std::string& path) {
    close();
    fd_ = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) return false;
    struct stat info;
    if (fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        close();
        return false;
    }
    size_ = static_cast<uint64_t>(info.st_size);
    return true;
}

long long FileReader::readAt(uint64_t offset, void* buffer, size_t size) const {
    if (fd_ < 0) return -1;
    for (;;) {
        const ssize_t n = pread(fd_, buffer, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

void FileReader::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = 0;
}

}  // namespace Platform
