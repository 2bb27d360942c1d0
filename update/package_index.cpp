#include "update/package_index.h"

#include <cstring>

#include "update/engine_support.h"

namespace Update {

namespace {

// minizip's flag for comparing names ignoring the case of ASCII letters.
constexpr int kIgnoreCase = 2;

// minizip's own limit: a name of 256 characters or more is never found.
constexpr size_t kMaxName = 255;

// The current entry's name in small letters; false for a name that no
// lookup could match (too long, or with a NUL inside).
bool currentKey(unzFile archive, std::string& key) {
    char name[kMaxName + 2];
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(archive, &info, name, sizeof name, nullptr, 0, nullptr, 0) !=
        UNZ_OK)
        return false;
    if (info.size_filename > kMaxName) return false;
    name[info.size_filename] = '\0';
    if (std::strlen(name) != info.size_filename) return false;
    key = lowerCase(name);
    return true;
}

}  // namespace

void PackageIndex::clear() {
    archive_ = nullptr;
    positions_.clear();
}

void PackageIndex::build(unzFile archive) {
    clear();
    archive_ = archive;
    std::string key;
    for (int at = unzGoToFirstFile(archive); at == UNZ_OK; at = unzGoToNextFile(archive)) {
        unz64_file_pos position;
        if (!currentKey(archive, key) || unzGetFilePos64(archive, &position) != UNZ_OK) continue;
        // The first of several names that differ only in case wins, as with
        // a search from the start.
        positions_.emplace(key, position);
    }
}

bool PackageIndex::goTo(unzFile archive, const std::string& key) {
    const auto found = positions_.find(key);
    if (found == positions_.end()) return false;
    unz64_file_pos position = found->second;
    std::string there;
    return unzGoToFilePos64(archive, &position) == UNZ_OK && currentKey(archive, there) &&
           there == key;
}

int PackageIndex::locate(unzFile archive, const std::string& name) {
    if (archive == nullptr || name.size() > kMaxName) return UNZ_PARAMERROR;
    const std::string key = lowerCase(name);
    if (archive != archive_) build(archive);
    if (goTo(archive, key)) return UNZ_OK;
    // Not in the index, or the index was of another archive: minizip's own
    // search decides (an entry that is not there costs one pass).
    if (positions_.count(key) != 0) {
        build(archive);
        if (goTo(archive, key)) return UNZ_OK;
    }
    return unzLocateFile(archive, name.c_str(), kIgnoreCase);
}

}  // namespace Update
