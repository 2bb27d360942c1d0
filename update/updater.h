// One update cycle: ask the service, read its update information, download and
// verify the package, back up, install or roll back, clean up.
//
// An Updater is created on the heap by one task thread (the full update task
// or the quiet check), used for one cycle and deleted by the same thread; it is
// never shared, so nothing here takes a lock. It reports to the window only by
// posting messages, and to the service's error log through reportError.
#pragma once

#include <unzip.h>

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "update/full_update.h"
#include "update/package_file.h"
#include "update/package_index.h"
#include "update/progress_reporter.h"
#include "webservice/session.h"

namespace Update {

struct InstallMarker;
class PartFile;
enum class MarkerPhase;
enum class Recovery;

// One file of an update, or one folder that the backup created.
class ManifestEntry {
public:
    ManifestEntry(std::string entryName, uint32_t entrySize, uint32_t entryCrc, bool entryHasBackup,
                  bool entryIsFile)
        : name(std::move(entryName)),
          size(entrySize),
          crc(entryCrc),
          hasBackup(entryHasBackup),
          isFile(entryIsFile) {}
    virtual ~ManifestEntry() = default;

    // Relative path, "/" between folders. A folder's name ends with "/".
    std::string name;
    // The new file's size and CRC-32 as the update information gives them;
    // the backup replaces them with those of the installed file it copied.
    uint32_t size;
    uint32_t crc;
    // A backup copy of the installed file exists (false: the file is new).
    bool hasBackup;
    // False for folders recorded by the backup.
    bool isFile;
};

// Entries in the order of the update information; folders are inserted just
// before the cursor of the walk that created them, so a list keeps every
// position valid.
using UpdateManifest = std::list<std::unique_ptr<ManifestEntry>>;

// How checkForUpdate tells of an offer that it refuses or cannot read.
enum class CheckMode {
    Full,   // MSG_ERROR: the update that the player started stops at it
    Quiet,  // MSG_OFFER_REFUSED with the reason: the start-up check changes no button
};

// checkForUpdate
enum CheckResult : int {
    kNoUpdate = 0,         // also when Game.dat cannot be read
    kUpdateAvailable = 1,  // and its information has been read
    kCheckFailed = 2,      // already posted
};

// downloadUpdate; a failed service call returns its own non-zero status.
enum DownloadResult : int {
    kDownloadStored = 0,
    kDownloadRefused = -1,      // nothing to fetch, no TLS, or size or CRC-32 wrong
    kDownloadNotWritten = -5,   // the package file could not be written
    kDownloadNoDiskSpace = -6,  // too little free space for the package and its files; posted
    kDownloadInterrupted =
        -7,  // a web server's transfer broke off; its part file is kept to resume
};

// readUpdateInfo
enum UpdateInfoResult : int {
    kUpdateInfoRead = 0,
    kUpdateInfoBadId = -1,
    kUpdateInfoMalformed = -2,
};

// checkPackage
enum PackageCheckResult : int {
    kPackageOk = 0,
    kPackageUnavailable = -1,  // no name, no files, or not a zip archive
    kPackageAltered = -7,      // signed: the stored file is not the package verified at download
    kPackageNoInfo = 54,
    kPackageFileMissing = 55,
    kPackageFileUnreadable = 56,
    kPackageFileDiffers = 57,
};

// installUpdate; or one of the package check's faults (54 to 57).
enum InstallResult : int {
    kInstalled = 0,
    kInstallNotStarted = -1,  // package unavailable, backup failed, or the launcher is ending
    kInstallRolledBack =
        -2,  // extraction or the version's recording failed; the previous version is back
    kBackupNotRemoved = -3,  // installed and recorded; backup partly left
    kRollbackFailed = -4,  // extraction or the version's recording failed, and so did the rollback
    kInstallNoDiskSpace = -6,  // too little free space for the new files; posted, nothing touched
};

// extractFiles
enum ExtractFilesResult : int {
    kAllExtracted = 0,
    kEntryNotExtracted = 1,
    kEntryNotInPackage = 2,
};

// copyFile
enum CopyMode : int {
    kBackupCopy = 8,    // installed file into the backup; records its size and CRC-32
    kRestoreCopy = 16,  // backup copy over the installed file, unless that already matches
};

// runUpdate
enum CycleOutcome : int {
    kCycleInstalled,             // the update is installed and recorded: ask for the next
    kCycleInstalledNewLauncher,  // the same, and it carried the launcher's replacement
                                 // (KeepUpdating)
    kCycleDownloadFailed,  // no package stored (not fetched, not as announced, not written); posted
    kCycleNoDiskSpace,     // too little free space for the update; posted, nothing touched
    kCycleInstallationFailed,  // the stored package is not installed, or not recorded; posted
    kCycleHandedOver,          // the self-update script takes over and the launcher exits
};

class Updater : public WebService::Session {
public:
    // Posts nothing and never fails.
    Updater();
    ~Updater() override;

    // --- Check and download ---

    // Reads Game.dat, asks the service and reads its answer into the members.
    // The offered version must be above the installed one. When Game.dat
    // names an update key, the answer must also carry a valid signature by
    // that key and be made for this game and the installed version.
    // Otherwise the check fails (reported, and posted as `mode` says) before
    // anything of the answer is used.
    int checkForUpdate(CheckMode mode = CheckMode::Full);
    // Fetches the package into packageName + ".part" as it arrives, checking
    // its size, CRC-32 (and, signed, its SHA-256) on the way, and renames it
    // to packageName in the current folder once every check held, recording
    // it as the update's own first; a failed download deletes its part file.
    // Refuses, writing nothing, when packageName is not a plain file name
    // or is taken (by Game.dat, a file of the update, or anything already in
    // the installation folder; reported), or when the disk has too little
    // free space for the package and the update's files.
    // Needs the configuration read by checkForUpdate.
    int downloadUpdate();

    // --- Update information and package ---

    // Fills idUpdate, newVersion, the package fields and the manifest from
    // the service's answer. What was read before a failure stays.
    int readUpdateInfo(const std::string& text);
    // Opens the stored package into `archive` and checks every file entry's
    // size and CRC-32 against its zip directory. On kPackageOk and 55 to 57
    // the archive is left open and the caller closes it with unzClose; on
    // kPackageUnavailable, kPackageAltered and kPackageNoInfo `archive` is
    // null. The archive reads the file that this object keeps open; signed,
    // that open file's SHA-256 was compared first.
    int checkPackage(unzFile& archive);

    // --- Installation ---

    // Checks the stored package, backs up the files it replaces, extracts it,
    // records newVersion in Game.dat and removes the backup; rolls back when
    // the extraction or the recording fails. After any result but kInstalled
    // and kBackupNotRemoved the installed files and Game.dat are as before
    // (kRollbackFailed aside, which leaves the backup and its marker for the
    // next update task to try again).
    int installUpdate();
    // Creates backupFolder, which must not exist yet, and gives every
    // installed file that the update replaces a second name in it (a hard
    // link; a copy only where no link can be made). The marker in it tells a
    // later start what to undo should the process end before the
    // installation is recorded or rolled back.
    // Refuses, touching nothing, when a path it would copy runs through a
    // symbolic link.
    bool backupFiles();
    // Copies `source` to `target` for the entry at cursor.
    bool copyFile(const std::string& source, const std::string& target, CopyMode mode);
    // Creates the folders of `path` whose "/" lies after index `start`,
    // recording each one it creates before cursor. `strict`: an existing
    // folder is a failure.
    bool makeDirectories(const std::string& path, size_t start, bool strict);
    int extractFiles(unzFile archive);
    bool restoreBackup();
    // Deletes backup copies and recorded folders, last entry first; with
    // `alsoRemoveNew` also the files that the update added. A file that is
    // already gone counts as deleted.
    bool removeBackup(bool alsoRemoveNew);
    // Whether the manifest names the launcher's replacement.
    bool hasLauncherUpdate();
    // Deletes the package that this cycle's download stored, never a file
    // that only bears its name (see package_record.h); a failure is ignored.
    void deletePackage();

    // --- One cycle, after checkForUpdate returned kUpdateAvailable ---
    CycleOutcome runUpdate(AfterNewLauncher afterNewLauncher = AfterNewLauncher::HandOver);

    // Undoes, or finishes, the installation that `marker` describes, which
    // a process that ended early left behind (see interrupted_update.h).
    // Takes the marker's manifest.
    Recovery resumeInterruptedInstallation(InstallMarker& marker);

    // Sends `text` to the service's error log with idUpdate and the installed
    // version. Calls the service even without TLS; the outcome is ignored.
    void reportError(std::string text);

    UpdateManifest manifest;
    UpdateManifest::iterator cursor;
    int32_t idUpdate = -1;
    float newVersion = 0;
    std::string packageName;  // empty until read
    uint32_t packageCrc = 0;
    uint32_t packageSize = 0;
    std::string backupFolder;
    // Signed updates: the package's SHA-256 (lower-case hex) as the verified
    // update information gives it; empty when it gives none that is valid,
    // which no package matches.
    std::string packageSha256;
    // A web server or CDN to download the package from before asking the
    // service for it; set only with a valid packageSha256 (signed or not).
    std::string packageUrl;
    // Signed updates: the installed version that the verified update
    // information says the update applies to, as written there.
    bool hasFromVersion = false;
    std::string fromVersion;

    // Whether the last checkForUpdate could read Game.dat: its kNoUpdate
    // then means that the service has nothing to offer.
    bool configurationRead() const { return configurationRead_; }
    // Whether the last checkForUpdate refused the offer because its version
    // is not above the installed one: the full task ends at once.
    bool offerNotNewer() const { return offerNotNewer_; }

private:
    bool isSigned() const { return !config.updateKey.empty(); }
    // Signed mode's checks; each reports its own failure to the service.
    bool verifyUpdateInfo(std::string& text);
    bool madeForThisGame();
    bool madeForInstalledVersion();
    // Both modes: the offered version is above the installed one; reports
    // its failure to the service.
    bool offersNewerVersion();
    bool checkPackageSha256(const std::string& sha256);
    int openPackage(unzFile& archive);
    void closePackage(unzFile archive);
    bool packageWouldReplaceInstalledData() const;
    bool packageNameIsFree();
    bool downloadMatchesUpdateInfo(PartFile& part);
    int storeDownload(PartFile& download, int status, const std::string& part);
    // The sum of the sizes the update information gives its files.
    uint64_t installedSize() const;
    // Whether the disk holds `bytes` and a margin; when not, posts and
    // reports why.
    bool enoughDiskSpaceFor(uint64_t bytes);
    bool readEntry(const std::string& text, size_t& position, bool isPackage);
    void readPackageUrl(const std::string& text, size_t idOpen);
    // Downloads the package from packageUrl into its part file; see
    // url_package.cpp for what each result leaves behind.
    int downloadFromUrl();
    int installCheckedPackage(unzFile archive);
    bool writeInstallMarker(MarkerPhase phase);
    bool backUpInstalledFiles();
    bool linkFile(const std::string& source, const std::string& target);
    bool restoreFile(const std::string& name);
    int extractFilesInParallel(size_t workers);
    void restoreGameConfig();
    bool syncBackupFolders();
    bool removeBackupRecords();
    // No installed file of the update, nor its backup copy, lies behind a
    // symbolic link.
    bool backupPathsAreDirect() const;
    int recordInstallation();
    int rollBack();
    void noteFoldersToCreate();
    void removeCreatedFolders();

    bool configurationRead_ = false;
    bool offerNotNewer_ = false;
    // The last text sent to the service's error log: why an offer was refused.
    std::string lastReport_;
    // The version Game.dat named when the installation began.
    float replacedVersion_ = 0;
    // backupFiles created backupFolder in this cycle.
    bool backupFolderCreated_ = false;
    // The open package's entries by name, for the check and the extraction.
    PackageIndex packageIndex_;
    // Folders that extraction is about to create for files new in this
    // update, outermost first; a rollback removes them again.
    std::vector<std::string> createdFolders_;
    // The stored package, open from checkPackage until the archive closes.
    PackageFile package_;
    // Signed updates: the game id that the verified update information
    // names, as written there.
    bool hasGameId_ = false;
    std::string gameId_;
    // What the window is told when the check refuses an offer; empty when
    // the refusal has no text of its own.
    std::string refusal_;
    // How far the download, backup, extraction or rollback has got.
    ProgressReporter progress_;
};

// The backup folder of an update to `version`, "/" at the end.
std::string backupFolderOf(float version);

// Where a package is downloaded to until every check has held.
constexpr const char* kPartSuffix = ".part";
std::string partFileOf(const std::string& packageName);

// Removes the part files that no record names as a web server's download
// (what a getUpdate download cut off by a crash left), and records without
// their part file. Only while no cycle runs.
void removeUnrecordedPartFiles();

// The replacement for the running launcher that a package may carry; the
// self-update script moves it into place once the launcher has ended.
extern const char* const kLauncherReplacement;

}  // namespace Update
