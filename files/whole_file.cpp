#include "files/whole_file.h"

#include <cstdio>

#include "platform/write_seam.h"

bool writeWholeFile(const std::string& path, const void* data, size_t size) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = platform::mayWrite() && (size == 0 || std::fwrite(data, 1, size, file) == size);
    // Buffered data meet a full disk only when the file is closed.
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}
