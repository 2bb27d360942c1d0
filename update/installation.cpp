// Backup, installation and rollback of a stored package, and the two steps
// that end every cycle: deleting the package and spotting a new launcher.
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/notifier.h"
#include "files/entry_path.h"
#include "files/game_config.h"
#include "files/package_extraction.h"
#include "files/whole_file.h"
#include "platform/file_system.h"
#include "platform/files.h"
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

bool isPackageFault(int result) { return result >= kPackageNoInfo && result <= kPackageFileDiffers; }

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
    return platform::readWholeFile(path, contents) && contents.size() == entry.size &&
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
    // writeGameVersion keeps Game.dat whole when it fails; the new files stay
    // and the player is told, since the service will keep offering this update.
    bool recorded = false;
    bool removed = false;
    {
        PhaseTimer timer(Phase::CleanUp);
        recorded = writeGameVersion(newVersion);
        removed = removeBackup(false);
    }
    if (!removed) postStatus("Error removing backup");
    if (!recorded) {
        postStatus("Error recording new version");
        return kVersionNotRecorded;
    }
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

bool Updater::backupFiles() {
    char folder[kBackupFolderBuffer];
    std::snprintf(folder, sizeof folder, "Backup_v%f/", static_cast<double>(newVersion));
    backupFolder = folder;
    if (!backupPathsAreDirect()) {
        postStatus("Error could not backup file");
        return false;
    }

    cursor = manifest.begin();
    // A folder left by an earlier attempt is used as it is, and not recorded:
    // this cycle did not create it, so it does not remove it.
    makeDirectories(backupFolder, 0, true);
    const size_t files = fileCount(manifest);
    size_t file = 0;
    for (; cursor != manifest.end(); ++cursor) {
        progress_.offer(fileProgressText(FileStep::Backup, ++file, files));
        const std::string name = toLocalPath((*cursor)->name);
        if (!copyFile(name, backupFolder + name, kBackupCopy)) {
            discardFailedBackup();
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

    switch (platform::pathKind(source)) {
        case platform::PathKind::Missing:
            // Backup: the file is new in this update. Restore: there is no
            // old file to bring back; the removal deletes the new one.
            entry.hasBackup = false;
            return true;
        case platform::PathKind::File:
            break;
        default:
            return false;
    }

    makeDirectories(target, backupFolder.size(), false);
    // One file in memory at a time.
    std::string contents;
    if (!platform::readWholeFile(source, contents)) return false;
    // A short copy would make a backup that cannot restore the old file.
    if (!writeWholeFile(target, contents.data(), contents.size())) return false;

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
        switch (platform::makeFolder(folder)) {
            case platform::FolderCreation::Created:
                manifest.insert(cursor, std::make_unique<ManifestEntry>(folder, 0, 0, false, false));
                break;
            case platform::FolderCreation::AlreadyExists:
                if (strict) return false;
                break;
            default:
                return false;
        }
    }
    return true;
}

// Folders that extracting a new file will create are noted before it runs,
// outermost first, so that a rollback leaves no empty folder behind.
void Updater::noteFoldersToCreate(const std::string& path) {
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (!folder.empty() && platform::pathKind(folder) == platform::PathKind::Missing)
            createdFolders_.push_back(folder);
    }
}

void Updater::removeCreatedFolders() {
    for (auto it = createdFolders_.rbegin(); it != createdFolders_.rend(); ++it) platform::removeFolder(*it);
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
        if (!entry.hasBackup) noteFoldersToCreate(toLocalPath(entry.name));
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
            if (!platform::removeFolder(entry.name)) return false;
            continue;
        }
        const std::string name = toLocalPath(entry.name);
        if (!entry.hasBackup && !alsoRemoveNew) continue;
        const std::string path = entry.hasBackup ? backupFolder + name : name;
        // A new file that the failed extraction never reached is not there.
        if (platform::removeFile(path) == platform::FileRemoval::Failed) return false;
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
    if (!packageName.empty()) platform::removeFile(toLocalPath(packageName));
}

}  // namespace Update
