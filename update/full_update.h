// The full update task's loop, with a say in what happens after a cycle that
// installed a new launcher and a report of how the task ended.
//
// updateTask (update/update_tasks.h) runs it for the launcher's window; the console
// updater runs it on its main thread to turn the outcome into its exit code.
// Only one full update runs at a time in a process: a call made while another
// runs returns AlreadyRunning at once.
#pragma once

namespace Update {

// What a cycle does once it has installed an update that carried the
// launcher's replacement. Either way it posts MSG_SELF_UPDATE.
enum class AfterNewLauncher {
    // Pause, post MSG_EXIT and end the task: the window starts the
    // self-update script and the launcher quits for it.
    HandOver,
    // Go on with the next check, as after any installed update. For programs
    // that never start the script: the replacement waits in launcherData/.
    KeepUpdating,
};

struct FullUpdateOptions {
    AfterNewLauncher afterNewLauncher = AfterNewLauncher::HandOver;
};

enum class FullUpdateEnd {
    Current,             // the service offers no (further) update
    GameDatUnreadable,   // Game.dat is missing or lacks a value: nothing was asked
    ChecksFailed,        // four checks in a row failed (no connection, an unreadable answer),
                         // or one offered a version not above the installed one
    DownloadFailed,      // the offered package could not be fetched, verified or stored
    NoDiskSpace,         // too little free space for the offered update: nothing written
    InstallationFailed,  // the package could not be installed (see the posted status)
    HandedOver,          // a new launcher was installed and the task ended for it
    AlreadyRunning,      // another full update was running in this process, or in another one
};

struct FullUpdateOutcome {
    FullUpdateEnd end = FullUpdateEnd::Current;
    int updatesInstalled = 0;
    bool newLauncherInstalled = false;  // some installed update carried the launcher's replacement
};

// Runs the task on the calling thread until it ends. Posts what updateTask
// posts. Before its first check it puts right what an update cut off by a
// crash left behind (interrupted_update.h). While another process updates
// the same installation it posts MSG_STATUS and MSG_ENABLE_BUTTONS and
// returns AlreadyRunning.
FullUpdateOutcome runFullUpdate(const FullUpdateOptions& options);

// For the quiet check at start-up: the same putting right, unless a full
// update runs in this or another process (which then does it itself).
void recoverUnlessUpdating();

}  // namespace Update
