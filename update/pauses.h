// The update engine's fixed waits, so that the window can show each step.
#pragma once

namespace Update {

enum class Pause {
    AfterCheckingNotice,  // 1000 ms after "Checking for update"
    BeforeExit,           // 500 ms between the self-update hand-off and the exit
    AfterNotice,          // 2 ms after a status line or a finished step
};

// Waits the pause's length on the calling thread.
void pause(Pause which);

// Makes every pause last `milliseconds` instead. Tests call this; nothing in
// the product does.
void setPausesForTesting(unsigned milliseconds);

}  // namespace Update
