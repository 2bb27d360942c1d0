// brindleshoreUpdate: the launcher's update without a window, for dedicated
// servers, scripted deployments and machines without a display. It runs the
// same update task as the launcher's update button in the current folder (the
// installation folder) and says in its exit code how it ended.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace ConsoleUpdate {

// The exit codes; --help lists them.
enum ExitCode : int {
    kExitCurrent = 0,             // the installation is current (updated or already)
    kExitUpdateAvailable = 1,     // --check: the service offers an update
    kExitGameDatUnreadable = 2,   // Game.dat missing or broken: nothing asked, nothing changed
    kExitServiceUnavailable = 3,  // no connection to the update service, or no usable answer
    kExitDownloadFailed = 4,      // an update could not be downloaded or failed its check
    kExitInstallationFailed = 5,  // an update could not be installed
    kExitBusy = 6,                // another process is updating the installation: nothing done
    kExitNoDiskSpace = 7,         // too little free disk space for the update: nothing written
    kExitUsage = 64,              // the command line is wrong
    kExitRequestBase = 128,       // + the request's number: ended on request (130 for Ctrl-C)
};

// The whole program after the process's start: reads `arguments` (without
// the program's name), writes the message lines and the closing line of a
// success to `out`, a failure's closing line and usage errors to `err`, and
// returns the exit code. Prepares TLS itself. Call on the main thread, once
// per process: it runs the update task on the calling thread.
// `outIsTerminal`: progress rewrites one line in place instead of adding lines.
int runConsoleUpdater(const std::vector<std::string>& arguments, std::ostream& out,
                      std::ostream& err, bool outIsTerminal = false);

// Handler for Platform::deferTerminationRequests: ends the process with
// kExitRequestBase + request, at once when no installation is running,
// otherwise as soon as the running one has finished (installed or rolled
// back), so that a stop never leaves a half-installed game. Any thread.
void onTerminationRequest(int request);

// The --help text.
extern const char* const kUsage;

}  // namespace ConsoleUpdate
