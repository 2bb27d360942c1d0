// Posts the MSG_PROGRESS lines of one update cycle: the download's, fed by
// the service client while the package arrives, and the installation's.
//
// Every post holds its thread for the hub's pause (100 ms), during which the
// download does not read; the installation's workers go on, a few dozen
// files ahead of the line at most. At most one
// line goes out per second, counted from the end of the previous post (or
// from the reporter's creation), so the pauses stay under a tenth of the
// work and work that takes less than a second posts no line of its own; a
// step's closing line goes out whatever the time.
//
// Owned by an Updater and used only on its task's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "webservice/receive_progress.h"

namespace Update {

class ProgressReporter : public WebService::ReceiveProgress {
public:
    static constexpr uint64_t kIntervalMs = 1000;

    ProgressReporter();

    // Posts `text` unless the previous post ended, or the reporter was
    // created, less than kIntervalMs ago.
    void offer(const std::string& text);
    // Posts `text` whatever the time: a step's closing line.
    void announce(const std::string& text);

    // The download's progress, as the service client reports it.
    void onReceived(uint64_t received, uint64_t expected) override;

private:
    void post(const std::string& text);

    std::function<uint64_t()> clock_;
    uint64_t lastPostEnded_;
};

// Milliseconds on a clock that never goes back.
using ProgressClock = std::function<uint64_t()>;

// Makes reporters created afterwards read `clock` instead of the steady
// clock (an empty one restores it), so that tests decide when a second has
// passed. Nothing in the product calls this.
void setProgressClockForTesting(ProgressClock clock);

}  // namespace Update
