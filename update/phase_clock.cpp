/*
 * Sums steady-clock nanoseconds per phase in one process-wide atomic array indexed by the enum's
 * value: each PhaseTimer adds its span when destroyed, phaseSeconds reads one sum and
 * resetPhaseClock zeroes them all.
 */
#include "update/phase_clock.h"

#include <atomic>
#include <chrono>

namespace Update {

namespace {

// Static storage, so every sum starts at zero.
std::atomic<long long> totalsNs[kPhaseCount];

long long nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int indexOf(Phase phase) { return static_cast<int>(phase); }

}  // namespace

PhaseTimer::PhaseTimer(Phase phase) : phase_(phase), startNs_(nowNs()) {}

PhaseTimer::~PhaseTimer() { totalsNs[indexOf(phase_)].fetch_add(nowNs() - startNs_); }

double phaseSeconds(Phase phase) {
    // Nanoseconds to seconds: 2,500,000,000 reads as 2.5.
    return static_cast<double>(totalsNs[indexOf(phase)].load()) / 1e9;
}

const char* phaseName(Phase phase) {
    switch (phase) {
        case Phase::Check: return "check";
        case Phase::Download: return "download";
        case Phase::Verification: return "verification";
        case Phase::Backup: return "backup";
        case Phase::Extraction: return "extraction";
        case Phase::Rollback: return "rollback";
        case Phase::CleanUp: return "cleanup";
        case Phase::EnginePause: return "engine_pauses";
    }
    // Reached only by a value outside the enumerators.
    return "other";
}

void resetPhaseClock() {
    for (auto& total : totalsNs) total.store(0);
}

}  // namespace Update
