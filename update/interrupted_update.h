// Putting an installation back together after an update that was cut off by a
// crash, a kill or a power cut, from the marker its backup folder holds (see
// install_marker.h).
//
// Every update task calls it first, holding the installation's folder lock
// and inside InstallationGuard, so that no installation of this or another
// process is running meanwhile.
#pragma once

namespace Update {

enum class Recovery {
    NothingFound,   // no backup folder was there
    Completed,      // the update had been recorded; only its clean-up was left
    Restored,       // the old installation is back; posted
    LeftAlone,      // a backup folder that is not one of ours, or cannot be read; posted
    RestoreFailed,  // the backup could not be put back; posted, marker and backup kept
};

// Removes the part files of downloads cut off (packageName + ".part" in the
// installation folder, the current folder) and the package that an update
// cut off left stored (package_record.h), then looks at every "Backup_v"
// folder there. A folder whose marker is whole and names only paths inside
// the installation is undone: before the first installed file was touched,
// by removing the backup; after it, by the rollback that renames every
// backed up file back, removes what the update added and writes the replaced
// version into Game.dat, unless the marker says that the new version was
// recorded, in which case only the backup is removed. Anything else is left
// alone and reported with MSG_STATUS, never followed. Returns the most
// serious outcome.
Recovery recoverInterruptedUpdates();

}  // namespace Update
