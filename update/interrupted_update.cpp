#include "update/interrupted_update.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "app/notifier.h"
#include "files/game_config.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "update/install_marker.h"
#include "update/pauses.h"
#include "update/updater.h"

namespace Update {

namespace {

namespace fs = std::filesystem;

void postStatus(const std::string& text) {
    Notifier::instance()->post(MSG_STATUS, text);
    pause(Pause::AfterNotice);
}

Recovery leftAlone(const std::string& folder) {
    postStatus("Backup folder left alone: " + folder);
    return Recovery::LeftAlone;
}

Recovery restored() {
    postStatus("Previous update was interrupted, installation restored");
    return Recovery::Restored;
}

std::vector<std::string> backupFolderNames() {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(".", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (isBackupFolderName(name)) names.push_back(name);
    }
    return names;
}

// Whether `folder` holds nothing, or only the marker's temporary file: made
// just before the process ended, before its first marker was in place.
bool holdsNoMarkerYet(const std::string& folder) {
    const std::string temporary = Platform::temporaryFileOf(std::string(kInstallMarker));
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string() != temporary || !it->is_regular_file(error))
            return false;
    }
    return !error;
}

// The marker, when `folder` holds a whole one that stays inside the
// installation and names this folder as its own.
bool readOwnMarker(const std::string& folder, InstallMarker& marker) {
    const std::string path = folder + "/" + kInstallMarker;
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(path, error))) return false;
    std::string text;
    return Platform::readWholeFile(path, text) && parseInstallMarker(text, marker) &&
           markerStaysInside(marker) && marker.backupFolder == folder + "/";
}

Recovery recoverFolder(const std::string& folder) {
    std::error_code error;
    // A link could lead anywhere; only a real folder is ours to undo.
    if (!fs::is_directory(fs::symlink_status(folder, error))) return leftAlone(folder);
    if (holdsNoMarkerYet(folder)) {
        Platform::removeFile(folder + "/" + Platform::temporaryFileOf(kInstallMarker));
        return Platform::removeFolder(folder) ? Recovery::NothingFound : leftAlone(folder);
    }
    InstallMarker marker;
    if (!readOwnMarker(folder, marker)) return leftAlone(folder);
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
    manifest = std::move(marker.manifest);
    createdFolders_ = std::move(marker.createdFolders);
    // Deleting "the package" must never take an installed file with it.
    if (packageWouldReplaceInstalledData()) packageName.clear();

    if (marker.phase == MarkerPhase::Backup) {
        // Cut off during the backup: no installed file was touched. The
        // folder is this cycle's own and holds nothing else.
        std::error_code error;
        fs::remove_all(backupFolder, error);
        if (error) return leftAlone(backupFolder);
        deletePackage();
        return restored();
    }

    float installed = 0;
    if (readGameVersion(installed) && backupFolderOf(installed) == backupFolder) {
        // Recorded: the new version stands, and only its backup was left.
        deletePackage();
        if (removeBackup(false)) return Recovery::Completed;
        postStatus("Error removing backup");
        return Recovery::LeftAlone;
    }
    if (!restoreBackup()) {
        postStatus("Error restoring backup");
        return Recovery::RestoreFailed;
    }
    return restored();
}

Recovery recoverInterruptedUpdates() {
    // A version write cut off leaves its temporary file beside Game.dat.
    Platform::removeFile(Platform::temporaryFileOf(kGameConfigFile));
    Recovery outcome = Recovery::NothingFound;
    for (const std::string& folder : backupFolderNames())
        outcome = moreSerious(outcome, recoverFolder(folder));
    return outcome;
}

}  // namespace Update
