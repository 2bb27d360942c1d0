/*
 * Shared helpers of the update engine: posts to the hub through the Notifier instance, a status
 * post followed by the notice pause, a CRC-32 of a file read block by block, ASCII lower-casing
 * and the version line.
 */
#include "update/engine_support.h"

#include <zlib.h>

#include <cstdio>
#include <memory>

#include "app/notifier.h"
#include "platform/files.h"
#include "update/pauses.h"

namespace Update {

namespace {

// Lines are composed in buffers of this size.
constexpr size_t kLineBuffer = 256;

}  // namespace

void post(int code, const std::string& text) { Notifier::instance()->post(code, text); }

void postStatus(const std::string& text) {
    post(MSG_STATUS, text);
    pause(Pause::AfterNotice);
}

bool crcOfFile(const std::string& path, uint32_t& crc) {
    Platform::FileReader file;
    if (!file.open(path)) return false;
    constexpr size_t kBlock = 256 * 1024;
    std::unique_ptr<unsigned char[]> block(new unsigned char[kBlock]);
    // Starts from zlib's initial value and folds in each block read at the running offset. A 600
    // KiB file takes reads of 256, 256 and 88 KiB, and then a read of zero ends the loop; a
    // negative read returns false and leaves `crc` untouched.
    uLong value = crc32_z(0L, nullptr, 0);
    uint64_t offset = 0;
    for (;;) {
        const long long got = file.readAt(offset, block.get(), kBlock);
        if (got < 0) return false;
        if (got == 0) break;
        value = crc32_z(value, block.get(), static_cast<size_t>(got));
        offset += static_cast<uint64_t>(got);
    }
    crc = static_cast<uint32_t>(value);
    return true;
}

std::string lowerCase(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string versionLine(const std::string& gameName, float version) {
    char line[kLineBuffer];
    // One decimal, and the width of two is only a minimum, so 1.5 prints as "1.5"; snprintf cuts
    // the whole line at 255 characters.
    std::snprintf(line, sizeof line, "%s v. %2.1f", gameName.c_str(), static_cast<double>(version));
    return line;
}

}  // namespace Update
