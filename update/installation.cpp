// Backup (by hard links), installation (each file replaced whole by a rename)
// and rollback (the links renamed back) of a stored package, and the two
// steps that end every cycle: deleting the package and spotting a new
// launcher.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "app/notifier.h"
#include "files/entry_path.h"
#include "files/game_config.h"
#include "files/package_extraction.h"
#include "platform/direct_path.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "update/engine_support.h"
#include "update/install_marker.h"
#include "update/installation_guard.h"
#include "update/package_record.h"
#include "update/parallel_extraction.h"
#include "update/pauses.h"
#include "update/phase_clock.h"
#include "update/progress_text.h"
#include "update/updater.h"

namespace Update {

const char* const kLauncherReplacement = "launcherData/quillfastern.exe";

namespace {

// Long enough for "Backup_v" and any float printed with "%f".
constexpr size_t kBackupFolderBuffer = 260;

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
    uint64_t length = 0;
    unsigned mode = 0;
    uint32_t crc = 0;
    return Platform::fileSizeAndMode(path, length, mode) && length == entry.size &&
           crcOfFile(path, crc) && crc == entry.crc;
}

size_t fileCount(const UpdateManifest& manifest) {
    size_t count = 0;
    for (const auto& entry : manifest) count += entry->isFile ? 1 : 0;
    return count;
}

bool equalsIgnoringCase(const std::string& a, const char* b) {
    return lowerCase(a) == lowerCase(b);
}

}  // namespace

int Updater::installUpdate() {
    // The sizes of the new files, before the backup records the old ones.
    const uint64_t newFiles = installedSize();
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
    // The disk may have filled while the package arrived. The backup costs
    // no space (links), the new files do, until the old ones go.
    if (!enoughDiskSpaceFor(newFiles)) {
        closePackage(archive);
        return kInstallNoDiskSpace;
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
        // Nothing installed was touched; the links and copies made so far go
        // again, unless the folder was there before and is not this cycle's.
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
        // Not needed any more, neither by a rollback: gone before the sync,
        // its data need not reach the disk at all.
        deletePackage();
        // The new files must be on the disk before Game.dat says they are.
        recorded = Platform::flushFileSystem(".") && writeGameVersion(newVersion);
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
        // From here a crash only leaves clean-up to finish. A marker that
        // cannot say so goes at once: one left saying "install" would make
        // the next start roll back from a backup partly removed.
        removed = (writeInstallMarker(MarkerPhase::Recorded) ||
                   Platform::removeFile(backupFolder + kInstallMarker) !=
                       Platform::FileRemoval::Failed) &&
                  removeBackup(false);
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

bool Updater::backupFiles() {
    backupFolder = backupFolderOf(newVersion);
    backupFolderCreated_ = false;
    // What a rollback writes back into Game.dat.
    if (!readGameVersion(replacedVersion_)) replacedVersion_ = config.version;
    if (!backupPathsAreDirect()) {
        postStatus("Error could not backup file");
        return false;
    }

    cursor = manifest.begin();
    // A folder that is already there holds what an earlier attempt left and
    // the start of the update task could not put back: linking over it could
    // destroy the only backup of the old files.
    backupFolderCreated_ = makeDirectories(backupFolder, 0, true);
    if (!backupFolderCreated_) return false;
    if (!writeInstallMarker(MarkerPhase::Backup)) return false;
    // Where links cannot be made, a rollback after a crash writes the old
    // version into Game.dat instead.
    if (Platform::linkFile(kGameConfigFile, backupFolder + kReplacedGameConfig) ==
        Platform::LinkCreation::Failed) {
        postStatus("Error could not backup file");
        return false;
    }
    if (!backUpInstalledFiles()) return false;
    noteFoldersToCreate();
    // The marker below lets the next start restore from this backup: its
    // names (and any copies) must be on the disk before the marker says so.
    // They are entries of the backup's folders, not data.
    if (!syncBackupFolders()) {
        postStatus("Error could not backup file");
        return false;
    }
    return writeInstallMarker(MarkerPhase::Install);
}

bool Updater::syncBackupFolders() {
    for (const auto& entry : manifest) {
        if (entry->isFile) {
            if (entry->crc != 0 && entry->hasBackup &&
                !Platform::syncPath(backupFolder + toLocalPath(entry->name)))
                return false;  // a copy
            continue;
        }
        if (!Platform::syncPath(entry->name)) return false;
    }
    return true;
}

bool Updater::writeInstallMarker(MarkerPhase phase) {
    const MarkerContents contents{replacedVersion_, backupFolder, packageName, manifest,
                                  createdFolders_};
    const std::string text = formatInstallMarker(phase, contents);
    if (Platform::writeFileAtomically(backupFolder + kInstallMarker, text)) return true;
    if (phase != MarkerPhase::Recorded) postStatus("Error could not backup file");
    return false;
}

bool Updater::backUpInstalledFiles() {
    const size_t files = fileCount(manifest);
    size_t file = 0;
    for (; cursor != manifest.end(); ++cursor) {
        progress_.offer(fileProgressText(FileStep::Backup, ++file, files));
        const std::string name = toLocalPath((*cursor)->name);
        if (!linkFile(name, backupFolder + name)) {
            postStatus("Error could not backup file");
            return false;
        }
    }
    return true;
}

// A second name for the installed file costs neither time nor space, and the
// extraction, which replaces files by renaming, leaves it the old data.
bool Updater::linkFile(const std::string& source, const std::string& target) {
    ManifestEntry& entry = **cursor;
    uint64_t size = 0;
    unsigned mode = 0;
    switch (Platform::entryKind(source)) {
        case Platform::PathKind::Missing: entry.hasBackup = false; return true;
        case Platform::PathKind::File: break;
        default: return false;
    }
    if (!Platform::fileSizeAndMode(source, size, mode) || size > UINT32_MAX) return false;
    makeDirectories(target, backupFolder.size(), false);
    switch (Platform::linkFile(source, target)) {
        case Platform::LinkCreation::Linked:
            entry.hasBackup = true;
            entry.size = static_cast<uint32_t>(size);
            entry.crc = 0;  // not needed: the link is the old file itself
            return true;
        case Platform::LinkCreation::NotPossible: return copyFile(source, target, kBackupCopy);
        case Platform::LinkCreation::Failed: break;
    }
    return false;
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
    if (mode == kRestoreCopy) {
        // Replaced whole, never truncated in place.
        if (!Platform::writeFileAtomically(target, contents)) return false;
    } else if (!Platform::writeWholeFile(target, contents.data(), contents.size())) {
        // A short copy would make a backup that cannot restore the old file;
        // left behind, it would keep its folder from being removed.
        Platform::removeFile(target);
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
    const size_t workers = extractionWorkers();
    if (workers > 1 && package_.isOpen()) return extractFilesInParallel(workers);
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

// Inflating is most of the extraction's work, and each file is independent
// of the others: several cores share it, while the lines and their order
// stay those of one file after another.
int Updater::extractFilesInParallel(size_t workers) {
    std::vector<std::string> names;
    for (const auto& entry : manifest)
        if (entry->isFile) names.push_back(entry->name);
    const ExtractionRun run = extractInParallel(package_, names, workers, [&](size_t i) {
        progress_.offer(fileProgressText(FileStep::Install, i + 1, names.size()));
    });
    switch (run.outcome) {
        case EntryExtraction::Extracted: return kAllExtracted;
        case EntryExtraction::NotInPackage: return kEntryNotInPackage;
        case EntryExtraction::Failed: break;
    }
    return kEntryNotExtracted;
}

// Puts the old file back under its name: the backup's link is renamed over
// whatever the extraction left there. When the extraction never reached the
// file, both names are the one old file, and only the backup's goes.
bool Updater::restoreFile(const std::string& name) {
    const ManifestEntry& entry = **cursor;
    Platform::removeFile(extractionTemporaryOf(name));
    if (!entry.hasBackup) return true;  // a new file: the removal deletes it
    const std::string backup = backupFolder + name;
    // A rename follows links on the way: a folder turned into one since the
    // backup would carry the old file out of the installation.
    if (Platform::pathHasLink(name) || Platform::pathHasLink(backup)) return false;
    // Not replaced yet: the backup's name of it is all there is to undo.
    if (Platform::sameFile(backup, name))
        return Platform::removeFile(backup) != Platform::FileRemoval::Failed;
    switch (Platform::renameFile(backup, name)) {
        case Platform::Renaming::Renamed: return true;
        case Platform::Renaming::OtherFileSystem:
            // A copy on another file system than its file: copied back.
            return copyFile(backup, name, kRestoreCopy) &&
                   Platform::removeFile(backup) != Platform::FileRemoval::Failed;
        case Platform::Renaming::Failed: break;
    }
    // Gone from the backup only when an earlier rollback, cut off, had
    // already put it back: the file there then has the old file's size.
    uint64_t size = 0;
    unsigned mode = 0;
    return Platform::entryKind(backup) == Platform::PathKind::Missing &&
           Platform::entryKind(name) == Platform::PathKind::File &&
           Platform::fileSizeAndMode(name, size, mode) && size == entry.size;
}

bool Updater::restoreBackup() {
    const size_t files = fileCount(manifest);
    size_t file = 0;
    for (cursor = manifest.begin(); cursor != manifest.end(); ++cursor) {
        if (!(*cursor)->isFile) continue;
        progress_.offer(fileProgressText(FileStep::Restore, ++file, files));
        if (!restoreFile(toLocalPath((*cursor)->name))) {
            postStatus("Error in RollBack");
            return false;
        }
    }
    restoreGameConfig();
    // The package goes while the marker still names it.
    deletePackage();
    removeBackup(true);
    removeCreatedFolders();
    return true;
}

// Game.dat as it was before the update: unchanged, unless the process ended
// between its new version's write and the marker's record of it.
void Updater::restoreGameConfig() {
    const std::string kept = backupFolder + kReplacedGameConfig;
    if (Platform::entryKind(kept) == Platform::PathKind::File) {
        if (Platform::sameFile(kept, kGameConfigFile) ||
            Platform::renameFile(kept, kGameConfigFile) == Platform::Renaming::Renamed)
            return;
    }
    float installed = 0;
    if (readGameVersion(installed) && installed != replacedVersion_)
        writeGameVersion(replacedVersion_);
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
            if (entry.name == backupFolder && !removeBackupRecords()) return false;
            // Gone already when an earlier clean-up was cut off.
            if (!Platform::removeFolder(entry.name) &&
                Platform::pathKind(entry.name) != Platform::PathKind::Missing)
                return false;
            continue;
        }
        const std::string name = toLocalPath(entry.name);
        if (!entry.hasBackup && !alsoRemoveNew) continue;
        const std::string path = entry.hasBackup ? backupFolder + name : name;
        // Never through a folder that is a link: the file would be another's.
        if (Platform::pathHasLink(path.substr(0, path.rfind('/') + 1))) return false;
        // A new file that the failed extraction never reached is not there.
        if (Platform::removeFile(path) == Platform::FileRemoval::Failed) return false;
    }
    return true;
}

// The files of the backup folder's own: Game.dat's second name, a marker
// write cut off, and last the marker itself.
bool Updater::removeBackupRecords() {
    for (const std::string& name :
         {std::string(kReplacedGameConfig), Platform::temporaryFileOf(kInstallMarker),
          std::string(kInstallMarker)})
        if (Platform::removeFile(backupFolder + name) == Platform::FileRemoval::Failed)
            return false;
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

void Updater::deletePackage() { removeStoredPackage(toLocalPath(packageName)); }

}  // namespace Update
