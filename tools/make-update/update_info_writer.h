// The update information text that the update service hands to a launcher
// whose version has an update, in the layout the launcher's reader expects.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PublishedFile {
    std::string name;  // relative path, "/" between folders
    uint32_t size;
    uint32_t crc;  // zlib crc32, initial value 0
};

// `version` is written as given (the launcher reads it like atof). `package`
// comes first, then `files` in order; CRC-32s are decimal. Each entry is
// padded so that the reader, which starts another entry only while more than
// 50 characters follow the previous one, reads every entry and stops after
// the last.
std::string updateInfoText(int32_t idUpdate, const std::string& version,
                           const PublishedFile& package, const std::vector<PublishedFile>& files);
