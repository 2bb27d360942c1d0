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

FILE* createFileWithoutLinks(const std::string& path, int mode) {
    const std::vector<std::string> parts = components(path);
    if (parts.empty() || path.back() == '/') {
        errno = EISDIR;
        return nullptr;
    }
    int folder = (path[0] == '/') ? open("/", kFolderFlags) : open(".", kFolderFlags);
    if (folder < 0) return nullptr;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        // A link where a folder should be fails here (ENOTDIR or ELOOP).
        const int next = openat(folder, parts[i].c_str(), kFolderFlags);
        const int error = errno;
        close(folder);
        if (next < 0) {
            errno = error;
            return nullptr;
        }
        folder = next;
    }
    const int fd = openat(folder, parts.back().c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    const int error = errno;
    close(folder);
    if (fd < 0) {
        errno = error;
        return nullptr;
    }
    if (mode >= 0 && fchmod(fd, static_cast<mode_t>(mode)) != 0) {
        const int chmodError = errno;
        close(fd);
        errno = chmodError;
        return nullptr;
    }
    FILE* file = fdopen(fd, "wb");
    if (file == nullptr) close(fd);
    return file;
}

void startWritingBack(FILE* file) {
#ifdef SYNC_FILE_RANGE_WRITE
    sync_file_range(fileno(file), 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    (void)file;
#endif
}

}  // namespace Platform
