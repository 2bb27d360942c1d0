#include "files/whole_file.h"

#include <cstdio>

#include "platform/direct_path.h"
#include "platform/write_seam.h"

bool writeWholeFile(const std::string& path, const void* data, size_t size) {
    // A link on the way would carry the bytes out of the installation.
    FILE* file = platform::createFileWithoutLinks(path);
    if (file == nullptr) return false;
    const bool written =
        platform::mayWrite() && (size == 0 || std::fwrite(data, 1, size, file) == size);
    // Buffered data meet a full disk only when the file is closed.
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}
