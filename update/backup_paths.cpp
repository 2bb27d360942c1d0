// What the backup checks before it writes anything.
#include "files/entry_path.h"
#include "platform/direct_path.h"
#include "update/updater.h"

namespace Update {

// The backup reads every installed file of the update and the extraction and
// the rollback write them; through a symbolic link all three would reach a
// file outside the installation (and a backup copy of it would later be
// written back in its place). Such an installation is refused as a whole,
// before its first file is copied.
bool Updater::backupPathsAreDirect() const {
    for (const auto& entry : manifest) {
        if (!entry->isFile) continue;
        const std::string name = toLocalPath(entry->name);
        if (Platform::pathHasLink(name) || Platform::pathHasLink(backupFolder + name)) return false;
    }
    return true;
}

}  // namespace Update
