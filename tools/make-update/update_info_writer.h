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

// What an update information may carry ahead of its update id: readers that
// do not know an element skip it with the rest of the text before the id.
// Empty members are left out.
struct LeadingElements {
    std::string fromVersion;    // the installed version the update applies to
    std::string packageUrl;     // where the package can be fetched over HTTP
    std::string packageSha256;  // lower-case hex
    std::string gameId;         // the game it is made for, as Game.dat names it
};

// `info` (as updateInfoText writes it) with the set members of `elements`
// inserted before its <idUpdate>, each on a line of its own, always in the
// order fromVersion, packageUrl, sha256, gameId. `info` unchanged when it has
// no update id.
std::string withLeadingElements(const std::string& info, const LeadingElements& elements);
