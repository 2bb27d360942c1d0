// Builds real zip archives for tests of package checking and extraction,
// including the damaged ones a hostile or broken service could deliver.
#pragma once

#include <unzip.h>
#include <zip.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

struct ZipEntry {
    ZipEntry(std::string entryName, std::string entryData)
        : name(std::move(entryName)), data(std::move(entryData)) {}

    std::string name;
    std::string data;
    // DOS date (high 16 bits) and time (low 16 bits); 2021-06-15 13:45:30.
    unsigned long dosDateTime =
        (((2021 - 1980) << 9 | 6 << 5 | 15) << 16) | (13 << 11 | 45 << 5 | 15);
    bool stored = false;  // no compression
    // When not negative: the entry's Unix mode (type and permission bits),
    // stored in the high 16 bits of the external attributes, with
    // `madeBySystem` as the maker's system ("version made by", high byte).
    long unixMode = -1;
    unsigned madeBySystem = 3;  // Unix; 0 is DOS
    // When set, the directory announces this size and CRC-32 while the data
    // hold `data`: a stream that ends early or carries other bytes.
    bool announceOther = false;
    std::string announced;
};

inline unsigned long crcOf(const std::string& data) {
    return crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
}

// Raw deflate (no zlib header), as zip stores it.
inline std::string rawDeflate(const std::string& data) {
    z_stream stream{};
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

inline bool writeZip(const std::string& path, const std::vector<ZipEntry>& entries) {
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (zip == nullptr) return false;
    bool ok = true;
    for (const ZipEntry& entry : entries) {
        zip_fileinfo info{};
        info.dosDate = entry.dosDateTime;
        const int method = entry.stored ? 0 : Z_DEFLATED;
        if (!entry.announceOther) {
            if (entry.unixMode < 0) {
                ok &= zipOpenNewFileInZip(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0,
                                          nullptr, method, Z_DEFAULT_COMPRESSION) == ZIP_OK;
            } else {
                info.external_fa = static_cast<uLong>(entry.unixMode) << 16;
                ok &= zipOpenNewFileInZip4(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0,
                                           nullptr, method, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS,
                                           DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0,
                                           entry.madeBySystem << 8 | 20, 0) == ZIP_OK;
            }
            ok &= zipWriteInFileInZip(zip, entry.data.data(),
                                      static_cast<unsigned>(entry.data.size())) == ZIP_OK;
            ok &= zipCloseFileInZip(zip) == ZIP_OK;
            continue;
        }
        const std::string raw = entry.stored ? entry.data : rawDeflate(entry.data);
        ok &= zipOpenNewFileInZip2(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                   method, Z_DEFAULT_COMPRESSION, 1) == ZIP_OK;
        ok &= zipWriteInFileInZip(zip, raw.data(), static_cast<unsigned>(raw.size())) == ZIP_OK;
        ok &= zipCloseFileInZipRaw(zip, entry.announced.size(), crcOf(entry.announced)) == ZIP_OK;
    }
    ok &= zipClose(zip, nullptr) == ZIP_OK;
    return ok;
}

// Overwrites `count` bytes in the middle of the stored data of `name`, leaving
// the directory as it was.
inline bool damageEntryData(const std::string& path, const std::string& name, size_t count = 4) {
    unzFile archive = unzOpen64(path.c_str());
    if (archive == nullptr) return false;
    bool ok = unzLocateFile(archive, name.c_str(), 1) == UNZ_OK;
    unz_file_info info{};
    ok = ok && unzGetCurrentFileInfo(archive, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK;
    ok = ok && unzOpenCurrentFile(archive) == UNZ_OK;
    const ZPOS64_T start = ok ? unzGetCurrentFileZStreamPos64(archive) : 0;
    if (ok) unzCloseCurrentFile(archive);
    unzClose(archive);
    if (!ok || info.compressed_size < count) return false;

    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(start + info.compressed_size / 2 - count / 2));
    for (size_t i = 0; i < count; ++i) file.put(static_cast<char>(0xA5 + i));
    return static_cast<bool>(file);
}
