/*
 * Tracks, under one mutex, whether an installation is running, whether new ones are barred, and
 * which actions wait for the running one to end. begin() marks an installation unless whenIdle()
 * has barred them, and end() clears the mark and runs the waiting actions. whenIdle() bars new
 * installations, then either reports idle or queues its action for end(). reopen() lifts the bar.
 */
#include "update/installation_guard.h"

#include <mutex>
#include <utility>
#include <vector>

namespace Update {
namespace InstallationGuard {

namespace {

struct State {
    std::mutex lock;
    bool installing = false;
    bool closed = false;  // the launcher is ending: begin nothing new
    std::vector<std::function<void()>> waiting;
};

// The State is never deleted, so a call made while statics are being destroyed still finds it.
State& state() {
    static State* instance = new State();  // lives as long as the task threads
    return *instance;
}

}  // namespace

bool begin() {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.closed) return false;
    s.installing = true;
    return true;
}

void end() {
    State& s = state();
    std::vector<std::function<void()>> ready;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        s.installing = false;
        // Swapping empties the queue under the lock, so each queued action runs once, on the
        // thread that calls end().
        ready.swap(s.waiting);
    }
    // Outside the lock: an action may ask the guard again.
    for (auto& proceed : ready) proceed();
}

bool inProgress() {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.installing;
}

bool whenIdle(std::function<void()> later) {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    // The bar is set even when idle is reported, so a begin() racing the caller's exit or game
    // start gets false.
    s.closed = true;
    if (!s.installing) return true;
    s.waiting.push_back(std::move(later));
    return false;
}

void reopen() {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.closed = false;
}

void resetForTesting() {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.installing = false;
    s.closed = false;
    s.waiting.clear();
}

}  // namespace InstallationGuard
}  // namespace Update
