// Keeps the game start and the launcher's exit out of the middle of an
// installation. Ending the process while files are being replaced or restored
// would leave a half-installed game; starting the game would run it on one.
//
// The update task brackets each installation (from the backup to the backup's
// removal or the end of the rollback) with begin() and end(). The window asks
// whenIdle() before it starts the game or ends; from then on no new
// installation begins, since the launcher is about to go.
//
// Every function is safe on any thread.
#pragma once

#include <functional>

namespace Update {
namespace InstallationGuard {

// Update task: an installation is about to touch the installed files. False
// when the launcher is ending: the caller installs nothing.
bool begin();

// Update task: the installation begun last has finished, cleanly or not.
void end();

// Whether an installation is running now (for a "finishing the update" note).
bool inProgress();

// Lets no further installation begin. Returns true when no installation is
// running: the caller goes ahead itself and `later` is dropped. Otherwise
// returns false and runs `later` once, on the update task's thread, when the
// installation ends (a window must carry its effects to the GUI thread).
bool whenIdle(std::function<void()> later);

// Lets installations begin again: for a launcher that stays open after all,
// such as one whose game failed to start.
void reopen();

// Back to the state at start-up, for tests; pending actions are dropped.
void resetForTesting();

}  // namespace InstallationGuard
}  // namespace Update
