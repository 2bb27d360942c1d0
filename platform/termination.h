// Requests from outside to end the program: Ctrl-C, a service manager's stop,
// the terminal going away.
#pragma once

namespace Platform {

// The kinds of request, for exit codes; on POSIX the signal numbers.
enum TerminationRequest : int {
    kInterruptRequest = 2,  // Ctrl-C (SIGINT)
    kHangUpRequest = 1,     // the terminal went away (SIGHUP)
    kStopRequest = 15,      // a stop (SIGTERM)
};

// From now on such a request no longer ends the process at once: `handler`
// is called with it on a thread of its own (never inside a signal handler,
// so it may lock and allocate), and decides when the process ends. Call once,
// at start-up, before any other thread exists: threads started later inherit
// the arrangement (and so would programs started with platform/process.h: for
// programs that start none). False when it could not be made; requests then
// end the process as before.
bool deferTerminationRequests(void (*handler)(int request));

}  // namespace Platform
