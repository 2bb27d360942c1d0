/*
 * Rate-limits MSG_PROGRESS posts: each reporter fixes its clock when created, offer posts only
 * once kIntervalMs have passed since the last post ended, and announce always posts. The clock is
 * the steady clock unless a test set another, kept behind a mutex.
 */
#include "update/progress_reporter.h"

#include <chrono>
#include <mutex>

#include "app/notifier.h"
#include "update/progress_text.h"

namespace Update {

namespace {

uint64_t steadyMs() {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::mutex clockLock;
ProgressClock& testClock() {
    static ProgressClock* clock = new ProgressClock();  // outlives every task thread
    return *clock;
}

ProgressClock currentClock() {
    std::lock_guard<std::mutex> guard(clockLock);
    // An empty function tests false, so the steady clock applies.
    return testClock() ? testClock() : ProgressClock(steadyMs);
}

}  // namespace

void setProgressClockForTesting(ProgressClock clock) {
    std::lock_guard<std::mutex> guard(clockLock);
    testClock() = std::move(clock);
}

// lastPostEnded_ reads clock_, which is declared before it and so is already set.
ProgressReporter::ProgressReporter() : clock_(currentClock()), lastPostEnded_(clock_()) {}

void ProgressReporter::offer(const std::string& text) {
    // With the last post ending at 5000 and now 5999, 999 < 1000 and nothing is posted.
    if (clock_() - lastPostEnded_ < kIntervalMs) return;
    post(text);
}

void ProgressReporter::announce(const std::string& text) { post(text); }

void ProgressReporter::onReceived(uint64_t received, uint64_t expected) {
    offer(downloadProgressText(received, expected));
}

void ProgressReporter::post(const std::string& text) {
    Notifier::instance()->post(MSG_PROGRESS, text);
    // Counted from the post's end: its pause is part of what the interval
    // keeps small.
    lastPostEnded_ = clock_();
}

}  // namespace Update
