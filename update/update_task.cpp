// One update cycle, and the two tasks that run cycles: the full update and
// the quiet check.
#include <cstdio>
#include <mutex>

#include "app/notifier.h"
#include "platform/folder_lock.h"
#include "update/engine_support.h"
#include "update/full_update.h"
#include "update/installation_guard.h"
#include "update/interrupted_update.h"
#include "update/pauses.h"
#include "update/phase_clock.h"
#include "update/update_tasks.h"
#include "update/updater.h"

namespace Update {

namespace {

// This many failed checks in a row end the task: the service is not answering.
constexpr int kFailedChecksThatEndTheTask = 4;

// Lines are composed in buffers of this size.
constexpr size_t kLineBuffer = 256;

std::string progressLine(float from, float to) {
    char line[kLineBuffer];
    std::snprintf(line, sizeof line, "Updating from version %2.1f to %2.1f",
                  static_cast<double>(from), static_cast<double>(to));
    return line;
}

// One full update task at a time: two would race on the same files and
// backup folder. A request refused meanwhile has hidden the window's buttons,
// so the running task brings them back when it ends.
class FullUpdateSlot {
public:
    bool take() {
        std::lock_guard<std::mutex> guard(lock_);
        if (running_) {
            refusedMeanwhile_ = true;
            return false;
        }
        running_ = true;
        refusedMeanwhile_ = false;
        return true;
    }

    // Takes the slot only when it is free, without counting as a refused
    // request.
    bool takeIfFree() {
        std::lock_guard<std::mutex> guard(lock_);
        if (running_) return false;
        running_ = true;
        refusedMeanwhile_ = false;
        return true;
    }

    // Returns whether a request was refused while the task ran.
    bool release() {
        std::lock_guard<std::mutex> guard(lock_);
        running_ = false;
        return refusedMeanwhile_;
    }

private:
    std::mutex lock_;
    bool running_ = false;
    bool refusedMeanwhile_ = false;
};

FullUpdateSlot& fullUpdateSlot() {
    static FullUpdateSlot* slot = new FullUpdateSlot();  // outlives every task thread
    return *slot;
}

// How the task goes on after one check and, when there was an update, its
// cycle. Posts the task's own closing messages.
class TaskProgress {
public:
    // Returns true when the task goes on with a new check.
    bool afterCycle(const Updater& updater, int checked, CycleOutcome outcome) {
        if (checked == kNoUpdate) {
            post(MSG_NO_UPDATE);
            outcome_.end = updater.configurationRead() ? FullUpdateEnd::Current
                                                       : FullUpdateEnd::GameDatUnreadable;
            return false;
        }
        if (checked == kCheckFailed) {
            // An offer that is not newer stays so: asking again would only
            // hammer the service.
            if (!updater.offerNotNewer() && ++failedChecksInARow_ < kFailedChecksThatEndTheTask)
                return true;
            // An unreadable or refused offer has hidden the buttons; the
            // player gets them back, the last failure still showing.
            post(MSG_ENABLE_BUTTONS);
            outcome_.end = FullUpdateEnd::ChecksFailed;
            return false;
        }
        failedChecksInARow_ = 0;
        switch (outcome) {
            case kCycleInstalledNewLauncher: outcome_.newLauncherInstalled = true; [[fallthrough]];
            case kCycleInstalled: ++outcome_.updatesInstalled; return true;
            case kCycleHandedOver:
                ++outcome_.updatesInstalled;
                outcome_.newLauncherInstalled = true;
                outcome_.end = FullUpdateEnd::HandedOver;
                return false;
            case kCycleDownloadFailed:
            case kCycleNoDiskSpace:
            case kCycleInstallationFailed: break;
        }
        // A failed cycle would fail again against the same offer. Its message
        // stays in the window while the buttons come back.
        post(MSG_ENABLE_BUTTONS);
        switch (outcome) {
            case kCycleDownloadFailed: outcome_.end = FullUpdateEnd::DownloadFailed; break;
            case kCycleNoDiskSpace: outcome_.end = FullUpdateEnd::NoDiskSpace; break;
            default: outcome_.end = FullUpdateEnd::InstallationFailed; break;
        }
        return false;
    }

    const FullUpdateOutcome& outcome() const { return outcome_; }

private:
    FullUpdateOutcome outcome_;
    int failedChecksInARow_ = 0;
};

}  // namespace

CycleOutcome Updater::runUpdate(AfterNewLauncher afterNewLauncher) {
    post(MSG_DOWNLOAD_STARTED, progressLine(config.version, newVersion));
    pause(Pause::AfterNotice);

    int installed = kInstallNotStarted;
    const int download = downloadUpdate();
    const bool downloaded = download == kDownloadStored;
    // Too little space has said so; nothing was fetched.
    if (download == kDownloadNoDiskSpace) return kCycleNoDiskSpace;
    if (!downloaded) {
        post(MSG_STATUS, "Error downloading");
    } else {
        post(MSG_VERSION_TEXT, versionLine(config.gameName, config.version));
        installed = installUpdate();
        // Success is announced, and the launch button shown, only once the
        // files are in place.
        if (installed == kInstalled) {
            post(MSG_UPDATE_DONE);
            post(MSG_DOWNLOAD_DONE);
            pause(Pause::AfterNotice);
        }
    }
    {
        PhaseTimer timer(Phase::CleanUp);
        deletePackage();
    }

    if (!downloaded) return kCycleDownloadFailed;
    if (installed == kInstallNoDiskSpace) return kCycleNoDiskSpace;
    if (installed != kInstalled && installed != kBackupNotRemoved) return kCycleInstallationFailed;
    // The launcher quits for its replacement only when that was installed.
    if (installed == kInstalled && hasLauncherUpdate()) {
        post(MSG_SELF_UPDATE);
        if (afterNewLauncher == AfterNewLauncher::KeepUpdating) return kCycleInstalledNewLauncher;
        pause(Pause::BeforeExit);
        post(MSG_EXIT);
        return kCycleHandedOver;
    }
    return kCycleInstalled;
}

namespace {

// Holding the installation's lock: what an update cut off by a crash left
// behind is put right before anything else looks at the installation.
void recoverInterruptedInstallation() {
    if (!InstallationGuard::begin()) return;
    recoverInterruptedUpdates();
    InstallationGuard::end();
}

}  // namespace

void recoverUnlessUpdating() {
    if (!fullUpdateSlot().takeIfFree()) return;
    {
        Platform::FolderLock installationLock;
        if (installationLock.tryLock(".")) recoverInterruptedInstallation();
    }
    if (fullUpdateSlot().release()) post(MSG_ENABLE_BUTTONS);
}

FullUpdateOutcome runFullUpdate(const FullUpdateOptions& options) {
    if (!fullUpdateSlot().take()) return {FullUpdateEnd::AlreadyRunning, 0, false};
    // Another process (a console updater, a second launcher) is updating this
    // installation: its marker must not be mistaken for an interrupted one.
    Platform::FolderLock installationLock;
    if (!installationLock.tryLock(".")) {
        post(MSG_STATUS, "Another update of this installation is running");
        fullUpdateSlot().release();
        post(MSG_ENABLE_BUTTONS);
        return {FullUpdateEnd::AlreadyRunning, 0, false};
    }
    recoverInterruptedInstallation();

    post(MSG_STATUS, "Checking for update");
    pause(Pause::AfterCheckingNotice);

    TaskProgress progress;
    bool goOn = true;
    while (goOn) {
        auto* updater = new Updater();
        const int checked = updater->checkForUpdate();
        CycleOutcome outcome = kCycleInstallationFailed;
        if (checked == kUpdateAvailable) outcome = updater->runUpdate(options.afterNewLauncher);
        goOn = progress.afterCycle(*updater, checked, outcome);
        delete updater;
    }

    if (fullUpdateSlot().release()) post(MSG_ENABLE_BUTTONS);
    return progress.outcome();
}

}  // namespace Update

void updateTask(void*) { Update::runFullUpdate(Update::FullUpdateOptions()); }

void updateCheckTask(void*) {
    // The player may start the game from this window: an installation that
    // a crash left half done is put back first.
    Update::recoverUnlessUpdating();
    auto* updater = new Update::Updater();
    if (updater->checkForUpdate(Update::CheckMode::Quiet) == Update::kUpdateAvailable)
        Update::post(MSG_UPDATE_AVAILABLE);
    delete updater;
}
