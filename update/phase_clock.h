// Where the update engine's time goes: the work of each step of a cycle, and
// the fixed pauses, summed over the whole process. The console updater writes
// the sums into its timing log; the benchmark reads them to split an update's
// time.
//
// The posts between steps are not timed; a step's own progress lines are,
// with their pauses (the hub's 100 ms after each), so the sums can exceed
// the run less its pauses by those lines' pauses. Safe on any thread; tasks
// that run at the same time add to the same sums.
#pragma once

namespace Update {

enum class Phase {
    Check,         // asking the service and reading its answer
    Download,      // fetching the package and storing it
    Verification,  // the package's size and CRC-32, and its files against the zip directory
    Backup,        // copying the files about to be replaced
    Extraction,    // writing the package's files
    Rollback,      // bringing the old files back after a failed extraction
    CleanUp,       // recording the version, removing the backup and the package
    EnginePause,   // the engine's own fixed waits (not the hub's pause after each post)
};
constexpr int kPhaseCount = static_cast<int>(Phase::EnginePause) + 1;

// Adds the time between its construction and its destruction to `phase`.
// Scopes must not nest: a nested scope's time would count twice.
class PhaseTimer {
public:
    explicit PhaseTimer(Phase phase);
    ~PhaseTimer();

    PhaseTimer(const PhaseTimer&) = delete;
    PhaseTimer& operator=(const PhaseTimer&) = delete;

private:
    Phase phase_;
    long long startNs_;
};

// Seconds spent in `phase` since the process started or the last reset.
double phaseSeconds(Phase phase);

// A short lower-case name for logs: "check", "download", ...
const char* phaseName(Phase phase);

void resetPhaseClock();

}  // namespace Update
