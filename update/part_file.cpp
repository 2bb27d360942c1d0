#include "update/part_file.h"

#include <vector>

namespace Update {

namespace {
constexpr size_t kReadBlock = 256 * 1024;
}

void PartFile::count(const unsigned char* bytes, size_t size) {
    crc_ = crc32_z(crc_, bytes, size);
    if (withSha256_) sha256_.add(bytes, size);
    received_ += size;
}

bool PartFile::resume(const std::string& path) {
    Platform::FileReader reader;
    if (!reader.open(path) || reader.size() > announced_) return false;
    std::vector<unsigned char> block(kReadBlock);
    uint64_t offset = 0;
    while (offset < reader.size()) {
        const long long got = reader.readAt(offset, block.data(), block.size());
        if (got <= 0) return false;
        count(block.data(), static_cast<size_t>(got));
        offset += static_cast<uint64_t>(got);
    }
    // What was read is what the appended bytes follow: a file that changed
    // in between fails the package's checks at the end.
    return offset == reader.size() && file_.openToAppend(path);
}

bool PartFile::restart() {
    if (!file_.truncate()) {
        notWritten_ = true;
        return false;
    }
    crc_ = crc32_z(0L, nullptr, 0);
    sha256_.reset();
    received_ = 0;
    return true;
}

bool PartFile::take(const unsigned char* bytes, size_t size) {
    // More than announced is refused before it reaches the disk.
    if (size > announced_ - received_) {
        tooLong_ = true;
        return false;
    }
    if (!file_.write(bytes, size)) {
        notWritten_ = true;
        return false;
    }
    count(bytes, size);
    return true;
}

}  // namespace Update
