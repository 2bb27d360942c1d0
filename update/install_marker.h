// The marker that makes an installation survive a crash. It lives in the
// backup folder while an installation runs and says how far it got, so that
// the next update task can put the installation back together:
//
// - phase Backup: written just after the backup folder was created. The
//   installed files have not been touched; the backup folder is all there is
//   to undo.
// - phase Install: written once every backup link or copy is on disk,
//   before the first installed file is replaced. It lists the update's files
//   (whether a backup exists, and the size and CRC-32 of the file it copied,
//   0 for a link), the folders the backup created and the folders the
//   extraction will create.
// - phase Recorded: written once Game.dat names the new version. Only the
//   clean-up is left.
//
// Every phase names the version being replaced, which a rollback writes back
// into Game.dat. The marker is replaced atomically and removed last, just
// before its folder, once the installation is recorded or rolled back.
#pragma once

#include <string>
#include <vector>

#include "update/updater.h"

namespace Update {

// The marker's file name inside the backup folder.
extern const char* const kInstallMarker;

// Beside it, a second name of Game.dat as it was before the update (a hard
// link, when the file system has them), so that a rollback after a crash
// puts back the very file, whatever the new version's write left.
extern const char* const kReplacedGameConfig;

enum class MarkerPhase { Backup, Install, Recorded };

struct InstallMarker {
    MarkerPhase phase = MarkerPhase::Backup;
    float replacedVersion = 0;  // the version Game.dat named before the update
    std::string backupFolder;   // as Updater::backupFolder, "Backup_v1.100000/"
    std::string packageName;
    UpdateManifest manifest;                  // Install phase only
    std::vector<std::string> createdFolders;  // Install phase only, outermost first
};

// What the marker says beside its phase.
struct MarkerContents {
    float replacedVersion;
    const std::string& backupFolder;
    const std::string& packageName;
    const UpdateManifest& manifest;
    const std::vector<std::string>& createdFolders;
};

// The marker's text. Names may hold any byte; line breaks and "\" are escaped.
std::string formatInstallMarker(MarkerPhase phase, const MarkerContents& contents);

// Reads a marker's text. False when it is not a whole marker in this format
// (the Install and Recorded phases list files, the Backup phase none);
// nothing is checked about the names (see markerStaysInside).
bool parseInstallMarker(const std::string& text, InstallMarker& marker);

// Whether every path the marker names lies inside the installation folder and
// its folders inside the backup folder, which must be a "Backup_v" folder.
bool markerStaysInside(const InstallMarker& marker);

// Whether `name` has the form of a backup folder's name ("Backup_v" and at
// least one more character, no separator).
bool isBackupFolderName(const std::string& name);

}  // namespace Update
