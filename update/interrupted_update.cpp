#include "update/interrupted_update.h"

#include <string>
#include <vector>

#include "app/notifier.h"
#include "files/game_config.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "update/engine_support.h"
#include "update/install_marker.h"
#include "update/package_record.h"
#include "update/pauses.h"
#include "update/updater.h"

namespace Update {

namespace {

Recovery leftAlone(const std::string& folder) {
    postStatus("Backup folder left alone: " + folder);
    return Recovery::LeftAlone;
}

// Never more names tried than this: the installation's lock keeps others
// from taking them, so only what earlier recoveries kept stands in the way.
constexpr int kMaxKeptNames = 1000;
const char* const kKeptPrefix = "kept-";

std::string keptName(const std::string& folder, int attempt) {
    const std::string name = kKeptPrefix + folder;
    return attempt == 1 ? name : name + "-" + std::to_string(attempt);
}

// Data that are not the launcher's are never deleted, but a folder left
// under the backup's name would make every backup to that version fail.
Recovery movedAside(const std::string& folder) {
    for (int attempt = 1; attempt <= kMaxKeptNames; ++attempt) {
        const std::string kept = keptName(folder, attempt);
        switch (Platform::moveToFreeName(folder, kept)) {
            case Platform::Moving::Moved:
                postStatus("Backup folder moved aside: " + folder + " to " + kept);
                return Recovery::MovedAside;
            case Platform::Moving::NameTaken: continue;
            case Platform::Moving::Failed: return leftAlone(folder);
        }
    }
    return leftAlone(folder);
}

Recovery restored() {
    postStatus("Previous update was interrupted, installation restored");
    return Recovery::Restored;
}

std::vector<std::string> backupFolderNames() {
    std::vector<std::string> names;
    std::vector<std::string> all;
    Platform::listFolder(".", all);
    for (const std::string& name : all)
        if (isBackupFolderName(name)) names.push_back(name);
    return names;
}

// Whether `folder` holds nothing, or only the marker's temporary file: made
// just before the process ended, before its first marker was in place.
bool holdsNoMarkerYet(const std::string& folder) {
    const std::string temporary = Platform::temporaryFileOf(std::string(kInstallMarker));
    std::vector<std::string> names;
    if (!Platform::listFolder(folder, names)) return false;
    for (const std::string& name : names) {
        if (name != temporary ||
            Platform::entryKind(folder + "/" + name) != Platform::PathKind::File)
            return false;
    }
    return true;
}

// The marker, when `folder` holds a whole one that stays inside the
// installation and names this folder as its own.
bool readOwnMarker(const std::string& folder, InstallMarker& marker) {
    const std::string path = folder + "/" + kInstallMarker;
    if (Platform::entryKind(path) != Platform::PathKind::File) return false;
    std::string text;
    return Platform::readWholeFile(path, text) && parseInstallMarker(text, marker) &&
           markerStaysInside(marker) && marker.backupFolder == folder + "/";
}

Recovery recoverFolder(const std::string& folder) {
    // A link could lead anywhere; only a real folder is ours to undo.
    if (Platform::entryKind(folder) != Platform::PathKind::Folder) return movedAside(folder);
    if (holdsNoMarkerYet(folder)) {
        Platform::removeFile(folder + "/" + Platform::temporaryFileOf(kInstallMarker));
        return Platform::removeFolder(folder) ? Recovery::NothingFound : leftAlone(folder);
    }
    InstallMarker marker;
    if (!readOwnMarker(folder, marker)) return movedAside(folder);
    Updater updater;
    return updater.resumeInterruptedInstallation(marker);
}

Recovery moreSerious(Recovery a, Recovery b) {
    return static_cast<int>(a) > static_cast<int>(b) ? a : b;
}

}  // namespace

Recovery Updater::resumeInterruptedInstallation(InstallMarker& marker) {
    backupFolder = marker.backupFolder;
    packageName = marker.packageName;
    replacedVersion_ = marker.replacedVersion;
    manifest = std::move(marker.manifest);
    createdFolders_ = std::move(marker.createdFolders);
    // Deleting "the package" must never take an installed file with it.
    if (packageWouldReplaceInstalledData()) packageName.clear();

    switch (marker.phase) {
        case MarkerPhase::Backup:
            // Cut off during the backup: no installed file was touched. The
            // folder is this cycle's own and holds only links and copies.
            deletePackage();
            if (!Platform::removeTree(backupFolder)) return leftAlone(backupFolder);
            return restored();
        case MarkerPhase::Recorded:
            // The new version stands; only its clean-up was left.
            deletePackage();
            if (removeBackup(false)) return Recovery::Completed;
            postStatus("Error removing backup");
            return Recovery::LeftAlone;
        case MarkerPhase::Install: break;
    }
    // Cut off after Game.dat took the new version but before the marker
    // said so, the rollback puts back the old Game.dat with the old files.
    if (!restoreBackup()) {
        postStatus("Error restoring backup");
        return Recovery::RestoreFailed;
    }
    return restored();
}

Recovery recoverInterruptedUpdates() {
    // A version write cut off leaves its temporary file beside Game.dat.
    Platform::removeFile(Platform::temporaryFileOf(kGameConfigFile));
    removeUnrecordedPartFiles();
    removeLeftoverPackage();
    Recovery outcome = Recovery::NothingFound;
    for (const std::string& folder : backupFolderNames())
        outcome = moreSerious(outcome, recoverFolder(folder));
    return outcome;
}

}  // namespace Update
