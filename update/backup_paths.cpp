// What the backup checks before it writes anything, and what it takes back
// when it cannot finish.
#include <iterator>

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
        if (platform::pathHasLink(name) || platform::pathHasLink(backupFolder + name)) return false;
    }
    return true;
}

// A half-made backup restores nothing and only holds disk space, which may be
// what made it fail. The copy of the entry at cursor failed, perhaps halfway;
// the entries after it were never copied.
void Updater::discardFailedBackup() {
    if (cursor != manifest.end()) {
        for (auto it = std::next(cursor); it != manifest.end(); ++it) (*it)->hasBackup = false;
    }
    removeBackup(false);
}

}  // namespace Update
