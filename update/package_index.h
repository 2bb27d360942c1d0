// Finding package entries by name.
//
// minizip's unzLocateFile reads the zip directory from its first entry on
// every call, so checking and extracting a package of n files cost n² reads
// of directory records: minutes for a few thousand files. The index reads
// the directory once per archive and then goes straight to each entry.
//
// Used by one update cycle on its own thread, like the Updater that owns it.
#pragma once

#include <unzip.h>

#include <string>
#include <unordered_map>

namespace Update {

class PackageIndex {
public:
    // Makes the first entry, in directory order, whose stored name equals
    // `name` ignoring the case of ASCII letters the archive's current entry;
    // the same result as unzLocateFile with case ignored (UNZ_OK when found).
    // The index is built on the first call for an archive and checked
    // against the entry it leads to, so an archive opened anew, even at the
    // same address, is never served from an old index.
    int locate(unzFile archive, const std::string& name);

    // Drops the index, for an archive that is closed.
    void clear();

private:
    void build(unzFile archive);
    bool goTo(unzFile archive, const std::string& key);

    unzFile archive_ = nullptr;
    std::unordered_map<std::string, unz64_file_pos> positions_;  // by name in small letters
};

}  // namespace Update
