// The full update task and one update cycle.
#include <cstdio>
#include <mutex>

#include "app/notifier.h"
#include "app/tasks.h"
#include "update/pauses.h"
#include "update/updater.h"

namespace Update {

namespace {

// Four failed checks in a row end the task: the service is not answering.
constexpr int kMaxFailedChecks = 3;

void post(int code, const std::string& text = "") { Notifier::instance()->post(code, text); }

// Lines are composed in buffers of this size; a longer game name is cut.
constexpr size_t kLineBuffer = 256;

std::string progressLine(float from, float to) {
    char line[kLineBuffer];
    std::snprintf(line, sizeof line, "Updating from version %2.1f to %2.1f", static_cast<double>(from),
                  static_cast<double>(to));
    return line;
}

std::string versionLine(const std::string& gameName, float version) {
    char line[kLineBuffer];
    std::snprintf(line, sizeof line, "%s v. %2.1f", gameName.c_str(), static_cast<double>(version));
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

enum class TaskStep { GoOn, End };

// Decides after each check whether the task goes on; posts the task's own
// closing messages.
TaskStep afterCycle(int checked, CycleOutcome outcome, int& failedChecks) {
    ++failedChecks;
    if (checked == kNoUpdate) {
        post(MSG_NO_UPDATE);
        return TaskStep::End;
    }
    if (checked == kCheckFailed) return failedChecks > kMaxFailedChecks ? TaskStep::End : TaskStep::GoOn;
    failedChecks = 0;
    if (outcome == kCycleInstalled) return TaskStep::GoOn;
    // A failed cycle would fail again against the same offer. Its message
    // stays in the window while the buttons come back.
    if (outcome == kCycleFailed) post(MSG_ENABLE_BUTTONS);
    return TaskStep::End;
}

}  // namespace

CycleOutcome Updater::runUpdate() {
    post(MSG_DOWNLOAD_STARTED, progressLine(config.version, newVersion));
    pause(Pause::AfterNotice);

    int installed = kInstallNotStarted;
    if (downloadUpdate() != kDownloadStored) {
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
    deletePackage();

    // The launcher quits for its replacement only when that was installed.
    if (installed == kInstalled && hasLauncherUpdate()) {
        post(MSG_SELF_UPDATE);
        pause(Pause::BeforeExit);
        post(MSG_EXIT);
        return kCycleHandedOver;
    }
    return (installed == kInstalled || installed == kBackupNotRemoved) ? kCycleInstalled : kCycleFailed;
}

}  // namespace Update

void updateTask(void*) {
    using namespace Update;
    if (!fullUpdateSlot().take()) return;

    post(MSG_STATUS, "Checking for update");
    pause(Pause::AfterCheckingNotice);

    int failedChecks = 0;
    TaskStep step = TaskStep::GoOn;
    while (step == TaskStep::GoOn) {
        auto* updater = new Updater();
        const int checked = updater->checkForUpdate();
        CycleOutcome outcome = kCycleFailed;
        if (checked == kUpdateAvailable) outcome = updater->runUpdate();
        step = afterCycle(checked, outcome, failedChecks);
        delete updater;
    }

    if (fullUpdateSlot().release()) post(MSG_ENABLE_BUTTONS);
}
