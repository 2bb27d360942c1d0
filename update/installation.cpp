// Backup, installation and rollback of a stored package, and the two steps
// that end every cycle: deleting the package and spotting a new launcher.
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/notifier.h"
#include "files/entry_path.h"
#include "files/game_config.h"
#include "files/package_extraction.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "update/install_marker.h"
#include "update/installation_guard.h"
#include "update/pauses.h"
#include "update/phase_clock.h"
#include "update/progress_text.h"
#include "update/updater.h"

namespace Update {

const char* const kLauncherReplacement = "launcherData/quillfastern.exe";

namespace {

// Long enough for "Backup_v" and any float printed with "%f".
constexpr size_t kBackupFolderBuffer = 260;

void post(int code, const std::string& text = "") { Notifier::instance()->post(code, text); }

void postStatus(const std::string& text) {
    post(MSG_STATUS, text);
    pause(Pause::AfterNotice);
}

bool isPackageFault(int result) {
    return result >= kPackageNoInfo && result <= kPackageFileDiffers;
}

uint32_t crcOf(const std::string& bytes) {
    return static_cast<uint32_t>(
        crc32_z(0L, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()));
}

// Whether `path` holds exactly the file that `entry` describes. The length is
// compared first so that a different file is not read for nothing.
bool fileMatches(const std::string& path, const ManifestEntry& entry) {
    std::error_code error;
    const auto length = std::filesystem::file_size(path, error);
    if (error || length != entry.size) return false;
    std::string contents;
    return Platform::readWholeFile(path, contents) && contents.size() == entry.size &&
           crcOf(contents) == entry.crc;
}

size_t fileCount(const UpdateManifest& manifest) {
    size_t count = 0;
    for (const auto& entry : manifest) count += entry->isFile ? 1 : 0;
    return count;
}

bool equalsIgnoringCase(const std::string& a, const char* b) {
    size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        const unsigned char x = static_cast<unsigned char>(a[i]);
        const unsigned char y = static_cast<unsigned char>(b[i]);
        const unsigned char lowerX = (x >= 'A' && x <= 'Z') ? x + 32 : x;
        const unsigned char lowerY = (y >= 'A' && y <= 'Z') ? y + 32 : y;
        if (lowerX != lowerY) return false;
    }
    return i == a.size() && b[i] == '\0';
}

}  // namespace

int Updater::installUpdate() {
    unzFile archive = nullptr;
    int checked = kPackageUnavailable;
    {
        PhaseTimer timer(Phase::Verification);
        checked = checkPackage(archive);
    }
    if (checked != kPackageOk) {
        if (isPackageFault(checked) || checked == kPackageAltered) post(MSG_ERROR);
        closePackage(archive);
        return checked;
    }
    // The launcher is ending (the game is being started or the player left):
    // an installation begun now could be cut off halfway.
    if (!InstallationGuard::begin()) {
        closePackage(archive);
        return kInstallNotStarted;
    }
    const int result = installCheckedPackage(archive);
    InstallationGuard::end();
    closePackage(archive);
    return result;
}

int Updater::installCheckedPackage(unzFile archive) {
    bool backedUp = false;
    {
        PhaseTimer timer(Phase::Backup);
        backedUp = backupFiles();
    }
    if (!backedUp) {
        // Nothing installed was touched; the copies made so far go again,
        // unless the folder was there before and is not this cycle's.
        if (backupFolderCreated_) removeBackup(false);
        postStatus("Could not backup files before update");
        return kInstallNotStarted;
    }
    int extracted = kEntryNotExtracted;
    {
        PhaseTimer timer(Phase::Extraction);
        extracted = extractFiles(archive);
    }
    if (extracted != kAllExtracted) return rollBack();
    return recordInstallation();
}

int Updater::recordInstallation() {
    bool recorded = false;
    {
        PhaseTimer timer(Phase::CleanUp);
        recorded = writeGameVersion(newVersion);
    }
    // writeGameVersion keeps Game.dat whole when it fails, naming the old
    // version: the old files go back with it.
    if (!recorded) {
        postStatus("Error recording new version");
        return rollBack();
    }
    bool removed = false;
    {
        PhaseTimer timer(Phase::CleanUp);
        removed = removeBackup(false);
    }
    if (!removed) postStatus("Error removing backup");
    return removed ? kInstalled : kBackupNotRemoved;
}

int Updater::rollBack() {
    bool restored = false;
    {
        PhaseTimer timer(Phase::Rollback);
        restored = restoreBackup();
    }
    if (!restored) {
        postStatus("Error restoring backup");
        return kRollbackFailed;
    }
    postStatus("Update failed, previous version restored");
    return kInstallRolledBack;
}

std::string backupFolderOf(float version) {
    char folder[kBackupFolderBuffer];
    std::snprintf(folder, sizeof folder, "Backup_v%f/", static_cast<double>(version));
    return folder;
}

bool Updater::backupFiles() {
    backupFolder = backupFolderOf(newVersion);
    backupFolderCreated_ = false;
    if (!backupPathsAreDirect()) {
        postStatus("Error could not backup file");
        return false;
    }

    cursor = manifest.begin();
    // A folder that is already there holds what an earlier attempt left and
    // the start of the update task could not put back: copying over it could
    // destroy the only copies of the old files.
    backupFolderCreated_ = makeDirectories(backupFolder, 0, true);
    if (!backupFolderCreated_) return false;
    if (!writeInstallMarker(MarkerPhase::Backup)) return false;
    if (!copyInstalledFiles()) return false;
    noteFoldersToCreate();
    // The marker below lets the next start restore from these copies: they
    // must be on the disk before it says so.
    Platform::flushFileSystem(backupFolder);
    return writeInstallMarker(MarkerPhase::Install);
}

bool Updater::writeInstallMarker(MarkerPhase phase) {
    const std::string text =
        formatInstallMarker(phase, backupFolder, packageName, manifest, createdFolders_);
    if (Platform::writeFileAtomically(backupFolder + kInstallMarker, text)) return true;
    postStatus("Error could not backup file");
    return false;
}

bool Updater::copyInstalledFiles() {
    const size_t files = fileCount(manifest);
    size_t file = 0;
    for (; cursor != manifest.end(); ++cursor) {
        progress_.offer(fileProgressText(FileStep::Backup, ++file, files));
        const std::string name = toLocalPath((*cursor)->name);
        if (!copyFile(name, backupFolder + name, kBackupCopy)) {
            postStatus("Error could not backup file");
            return false;
        }
    }
    return true;
}

bool Updater::copyFile(const std::string& source, const std::string& target, CopyMode mode) {
    ManifestEntry& entry = **cursor;
    // A file that the failed extraction never reached is still the old one.
    if (mode == kRestoreCopy && fileMatches(target, entry)) return true;

    switch (Platform::pathKind(source)) {
        case Platform::PathKind::Missing:
            // A copy that the backup made and that is gone cannot restore the
            // old file; the installed one must not be deleted for it.
            if (mode == kRestoreCopy && entry.hasBackup) return false;
            // Backup: the file is new in this update. Restore: there is no
            // old file to bring back; the removal deletes the new one.
            entry.hasBackup = false;
            return true;
        case Platform::PathKind::File: break;
        default: return false;
    }

    makeDirectories(target, backupFolder.size(), false);
    // One file in memory at a time.
    std::string contents;
    if (!Platform::readWholeFile(source, contents)) return false;
    // A short copy would make a backup that cannot restore the old file.
    if (!Platform::writeWholeFile(target, contents.data(), contents.size())) {
        // Left behind, a partial copy would keep its folder from being removed.
        if (mode == kBackupCopy) Platform::removeFile(target);
        return false;
    }

    if (mode == kBackupCopy) {
        entry.hasBackup = true;
        entry.crc = crcOf(contents);
        entry.size = static_cast<uint32_t>(contents.size());
    }
    return true;
}

bool Updater::makeDirectories(const std::string& path, size_t start, bool strict) {
    for (size_t slash = path.find('/', start + 1); slash != std::string::npos && slash > 0;
         slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash + 1);
        switch (Platform::makeFolder(folder)) {
            case Platform::FolderCreation::Created:
                manifest.insert(cursor,
                                std::make_unique<ManifestEntry>(folder, 0, 0, false, false));
                break;
            case Platform::FolderCreation::AlreadyExists:
                if (strict) return false;
                break;
            default: return false;
        }
    }
    return true;
}

// Folders that extracting the new files will create are noted before any of
// it runs, outermost first, so that a rollback (also one after a crash)
// leaves no empty folder behind.
void Updater::noteFoldersToCreate() {
    for (const auto& entry : manifest) {
        if (!entry->isFile || entry->hasBackup) continue;
        const std::string path = toLocalPath(entry->name);
        for (size_t slash = path.find('/'); slash != std::string::npos;
             slash = path.find('/', slash + 1)) {
            const std::string folder = path.substr(0, slash);
            if (folder.empty() || Platform::pathKind(folder) != Platform::PathKind::Missing)
                continue;
            if (std::find(createdFolders_.begin(), createdFolders_.end(), folder) ==
                createdFolders_.end())
                createdFolders_.push_back(folder);
        }
    }
}

void Updater::removeCreatedFolders() {
    for (auto it = createdFolders_.rbegin(); it != createdFolders_.rend(); ++it)
        Platform::removeFolder(*it);
    createdFolders_.clear();
}

int Updater::extractFiles(unzFile archive) {
    const size_t files = fileCount(manifest);
    size_t file = 0;
    for (cursor = manifest.begin(); cursor != manifest.end(); ++cursor) {
        const ManifestEntry& entry = **cursor;
        if (!entry.isFile) continue;
        progress_.offer(fileProgressText(FileStep::Install, ++file, files));
        if (packageIndex_.locate(archive, entry.name) != UNZ_OK) {
            std::printf("file %s not found in the zipfile\n", entry.name.c_str());
            return kEntryNotInPackage;
        }
        // Written under the manifest's name, which the backup and the removal
        // use, even when the package spells it in other letter case.
        if (extractCurrentEntryAs(archive, entry.name) != kExtractionOk) return kEntryNotExtracted;
    }
    return kAllExtracted;
}

bool Updater::restoreBackup() {
    const size_t files = fileCount(manifest);
    size_t file = 0;
    for (cursor = manifest.begin(); cursor != manifest.end(); ++cursor) {
        if (!(*cursor)->isFile) continue;
        progress_.offer(fileProgressText(FileStep::Restore, ++file, files));
        const std::string name = toLocalPath((*cursor)->name);
        if (!copyFile(backupFolder + name, name, kRestoreCopy)) {
            postStatus("Error in RollBack");
            return false;
        }
    }
    removeBackup(true);
    removeCreatedFolders();
    deletePackage();
    return true;
}

bool Updater::removeBackup(bool alsoRemoveNew) {
    // Last entry first: files before their folders, inner folders before
    // outer ones, the backup folder itself last.
    for (auto it = manifest.end(); it != manifest.begin();) {
        cursor = --it;
        const ManifestEntry& entry = **cursor;
        if (!entry.isFile) {
            // The marker goes last: until the backup folder is gone, the next
            // start must be able to finish this clean-up.
            if (entry.name == backupFolder && Platform::removeFile(backupFolder + kInstallMarker) ==
                                                  Platform::FileRemoval::Failed)
                return false;
            // Gone already when an earlier clean-up was cut off.
            if (!Platform::removeFolder(entry.name) &&
                Platform::pathKind(entry.name) != Platform::PathKind::Missing)
                return false;
            continue;
        }
        const std::string name = toLocalPath(entry.name);
        if (!entry.hasBackup && !alsoRemoveNew) continue;
        const std::string path = entry.hasBackup ? backupFolder + name : name;
        // A new file that the failed extraction never reached is not there.
        if (Platform::removeFile(path) == Platform::FileRemoval::Failed) return false;
    }
    return true;
}

bool Updater::hasLauncherUpdate() {
    for (cursor = manifest.begin(); cursor != manifest.end(); ++cursor) {
        if (!(*cursor)->isFile) continue;
        if (equalsIgnoringCase((*cursor)->name, kLauncherReplacement)) {
            std::fprintf(stderr, "%s\n", (*cursor)->name.c_str());
            return true;
        }
    }
    return false;
}

void Updater::deletePackage() {
    if (!packageName.empty()) Platform::removeFile(toLocalPath(packageName));
}

}  // namespace Update
