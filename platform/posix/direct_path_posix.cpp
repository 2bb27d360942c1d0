#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/direct_path.h"

namespace Platform {

namespace {

// Folders are only passed through, never read: no read permission needed.
#ifdef O_PATH
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
#endif

std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

}  // namespace

bool pathHasLink(const std::string& path) {
    std::string prefix = (!path.empty() && path[0] == '/') ? "/" : "";
    for (const std::string& part : components(path)) {
        if (!prefix.empty() && prefix.back() != '/') prefix += '/';
        prefix += part;
        struct stat info;
        if (lstat(prefix.c_str(), &info) != 0) return false;
        if (S_ISLNK(info.st_mode)) return true;
    }
    return false;
}

namespace {

// Opens the last component of `path` with `flags` (and `creationMode` for a
// file it creates), entering the folders one by one without following links.
int openWithoutLinks(const std::string& path, int flags, mode_t creationMode) {
    const std::vector<std::string> parts = components(path);
    if (parts.empty() || path.back() == '/') {
        errno = EISDIR;
        return -1;
    }
    int folder = (path[0] == '/') ? open("/", kFolderFlags) : open(".", kFolderFlags);
    if (folder < 0) return -1;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        // A link where a folder should be fails here (ENOTDIR or ELOOP).
        const int next = openat(folder, parts[i].c_str(), kFolderFlags);
        const int error = errno;
        close(folder);
        if (next < 0) {
            errno = error;
            return -1;
        }
        folder = next;
    }
    const int fd =
        openat(folder, parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, creationMode);
    const int error = errno;
    close(folder);
    errno = error;
    return fd;
}

FILE* openForWriting(int fd) {
    if (fd < 0) return nullptr;
    FILE* file = fdopen(fd, "wb");
    if (file == nullptr) close(fd);
    return file;
}

}  // namespace

FILE* createFileWithoutLinks(const std::string& path, int mode) {
    const int fd = openWithoutLinks(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) return nullptr;
    if (mode >= 0 && fchmod(fd, static_cast<mode_t>(mode)) != 0) {
        const int chmodError = errno;
        close(fd);
        errno = chmodError;
        return nullptr;
    }
    return openForWriting(fd);
}

FILE* createNewFileWithoutLinks(const std::string& path, unsigned permissions) {
    // The system applies the umask to the bits of a file it creates.
    const mode_t bits = static_cast<mode_t>(permissions & 0777);
    return openForWriting(openWithoutLinks(path, O_WRONLY | O_CREAT | O_EXCL, bits));
}

void startWritingBack(FILE* file) {
#ifdef SYNC_FILE_RANGE_WRITE
    sync_file_range(fileno(file), 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    (void)file;
#endif
}

}  // namespace Platform
