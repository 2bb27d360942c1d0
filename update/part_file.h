// The package's part file, `<package>.part` in the installation, as the bytes
// arrive from the service or a web server: counted, summed (CRC-32 and
// SHA-256) and written, never held beyond one block.
//
// Owned by one update cycle, on its task's thread.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>

#include "platform/files.h"
#include "update/signature.h"
#include "webservice/package_sink.h"

namespace Update {

class PartFile : public WebService::PackageSink {
public:
    PartFile(uint64_t announced, bool withSha256)
        : announced_(announced), withSha256_(withSha256) {}

    // Creates the part file, which must not exist, never through a link.
    bool create(const std::string& path) { return file_.create(path); }

    // Takes up the part file that an earlier download of the same package
    // left: its bytes are read and summed as if they had just arrived, and
    // new bytes go after them. False when it is not a regular file (a link
    // is not followed), is longer than announced, or cannot be read.
    bool resume(const std::string& path);

    // Forgets every byte taken so far and empties the file: the server sends
    // the whole package again.
    bool restart();

    bool take(const unsigned char* bytes, size_t size) override;

    // Every byte written, the file closed. Not synced: the installation
    // checks every entry's CRC-32 as it extracts, and syncs what it installed
    // before recording it.
    bool finish() { return file_.close(); }

    bool tooLong() const { return tooLong_; }
    bool notWritten() const { return notWritten_; }
    uint64_t received() const { return received_; }
    uint32_t crc() const { return static_cast<uint32_t>(crc_); }
    std::string sha256() { return withSha256_ ? sha256_.hex() : std::string(); }

private:
    void count(const unsigned char* bytes, size_t size);

    const uint64_t announced_;
    const bool withSha256_;
    Platform::FileWriter file_;
    Sha256 sha256_;
    uLong crc_ = crc32_z(0L, nullptr, 0);
    uint64_t received_ = 0;
    bool tooLong_ = false;
    bool notWritten_ = false;
};

}  // namespace Update
