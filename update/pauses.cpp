/*
 * Sleeps a fixed length for each kind of pause on the calling thread, timed as the engine-pause
 * phase; once a test sets an override, it replaces every length.
 */
#include "update/pauses.h"

#include <atomic>

#include "platform/thread.h"
#include "update/phase_clock.h"

namespace Update {

namespace {

// All bits set means no override, so any other value, zero included, is used as given.
constexpr unsigned kNoOverride = ~0u;
std::atomic<unsigned> overrideMs{kNoOverride};

unsigned lengthMs(Pause which) {
    switch (which) {
        case Pause::AfterCheckingNotice: return 1000;
        case Pause::BeforeExit: return 500;
        case Pause::AfterNotice: return 2;
    }
    return 0;
}

}  // namespace

void pause(Pause which) {
    const unsigned forced = overrideMs.load();
    PhaseTimer timer(Phase::EnginePause);
    Platform::sleepMs(forced == kNoOverride ? lengthMs(which) : forced);
}

void setPausesForTesting(unsigned milliseconds) { overrideMs.store(milliseconds); }

}  // namespace Update
