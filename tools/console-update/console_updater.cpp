/*
 * Holds the entry point of the console updater. runConsoleUpdater parses the arguments and answers
 * --help and --version itself. Otherwise it initialises TLS, resets the phase clock and keeps a
 * ConsoleListener registered for the run. It then either asks once whether an update exists or
 * runs the full update loop, mapping the outcome to an exit code and one closing line. It can also
 * write a timing log of the phases, message count and pauses afterwards. onTerminationRequest
 * handles stop signals by ending the process only once no installation is under way.
 */
#include "console_updater.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "app/command_line.h"
#include "app/notifier.h"
#include "console_listener.h"
#include "console_text.h"
#include "update/full_update.h"
#include "update/installation_guard.h"
#include "update/phase_clock.h"
#include "update/updater.h"
#include "webservice/session.h"

namespace ConsoleUpdate {

// Printed unchanged for --help. The exit codes it lists are the values finish returns below, so
// both must change together.
const char* const kUsage =
    "Usage: brindleshoreUpdate [--check] [--timing-log FILE]\n"
    "       brindleshoreUpdate --help | --version\n"
    "\n"
    "Updates the game installed in the current folder the way the launcher's update\n"
    "button does, without a window. Run it in the installation folder, next to\n"
    "Game.dat, which names the game, its installed version and the update service.\n"
    "\n"
    "It asks the update service for an update, downloads the package and checks its\n"
    "size and CRC-32, checks every file in it, backs up the files it replaces,\n"
    "installs it (or restores the backup when the installation fails), records the\n"
    "new version in Game.dat and asks again, until the service offers nothing more.\n"
    "Each step is written to standard output as one line, with the package's\n"
    "extraction lines among them. Like the launcher it pauses 1 s after checking\n"
    "and 0.1 s after each step.\n"
    "\n"
    "It never starts the game and never runs the launcher's self-update script.\n"
    "When an update carries a new launcher, a line says so: the replacement waits\n"
    "in launcherData/quillfastern.exe until the self-update script\n"
    "(launcherData/launcherUpdate.sh) puts it in place; the updates go on.\n"
    "\n"
    "Options:\n"
    "  --check            only ask whether an update exists; changes nothing\n"
    "  --timing-log FILE  afterwards write to FILE where the time went, one\n"
    "                     \"name value\" per line: seconds spent checking,\n"
    "                     downloading, verifying, backing up, extracting, rolling\n"
    "                     back and cleaning up, the seconds of fixed pauses, and\n"
    "                     the number of messages (each followed by a pause)\n"
    "  --help             show this text\n"
    "  --version          show the program's version\n"
    "\n"
    "Exit codes:\n"
    "  0   the installation is current: the updates were installed, or there was\n"
    "      none (--check: there is no update)\n"
    "  1   --check only: an update is available\n"
    "  2   Game.dat is missing or broken; nothing was asked, nothing changed\n"
    "  3   the update service could not be reached, or its answer could not be read\n"
    "  4   an update could not be downloaded, or the package was not the one\n"
    "      announced; nothing of it was installed\n"
    "  5   an update could not be installed; the lines before say whether the\n"
    "      previous version was restored\n"
    "  6   another program is updating this installation; nothing was done\n"
    "  7   not enough free disk space for the update; nothing was written\n"
    "  64  the command line is wrong\n"
    "  130, 143, 129  ended by Ctrl-C, a stop (SIGTERM) or a hang-up (SIGHUP): an\n"
    "      installation under way is completed or rolled back first\n"
    "With 4 and 5, updates installed earlier in the same run stay installed.\n"
    "Every failure ends with one line on standard error that says what failed.\n";

namespace {

const char* const kProgram = "brindleshoreUpdate";

struct Options {
    bool help = false;
    bool version = false;
    bool checkOnly = false;
    std::string timingLog;  // empty: none
};

// Stops at the first bad argument after writing one usage-error line and leaves later arguments
// unread. Repeated flags are harmless. --timing-log takes the next argument whatever it is, so
// "--timing-log --check" names a file "--check".
bool parseArguments(const std::vector<std::string>& arguments, Options& options,
                    std::ostream& err) {
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else if (argument == "--version") {
            options.version = true;
        } else if (argument == "--check") {
            options.checkOnly = true;
        } else if (argument == "--timing-log") {
            // --timing-log as the last argument has no file name to take.
            if (i + 1 == arguments.size()) {
                err << CommandLine::usageErrorLine(kProgram, "--timing-log needs a file name")
                    << '\n';
                return false;
            }
            options.timingLog = arguments[++i];
        } else {
            err << CommandLine::usageErrorLine(kProgram, "unknown argument " + argument) << '\n';
            return false;
        }
    }
    return true;
}

// Writes the closing line: a success to `out`, a failure to `err`.
int finish(ExitCode code, const std::string& line, std::ostream& out, std::ostream& err) {
    // kExitUpdateAvailable is an answer, not a failure, so --check reports it on standard output
    // like success.
    std::ostream& stream = (code == kExitCurrent || code == kExitUpdateAvailable) ? out : err;
    // Closing lines can carry service texts such as package names, which are Latin-1, so they are
    // converted like the listener's lines.
    stream << latin1ToUtf8(line) << '\n';
    stream.flush();
    return code;
}

// For example, 1 gives "1 update installed" and 3 gives "3 updates installed".
std::string updatesInstalled(int count) {
    if (count == 0) return "no update was needed";
    return std::to_string(count) + (count == 1 ? " update installed" : " updates installed");
}

int reportFullUpdate(const Update::FullUpdateOutcome& outcome, std::ostream& out,
                     std::ostream& err) {
    using Update::FullUpdateEnd;
    switch (outcome.end) {
        case FullUpdateEnd::Current:
        case FullUpdateEnd::HandedOver:
            return finish(
                kExitCurrent,
                "Done: " + updatesInstalled(outcome.updatesInstalled) +
                    ", the installation is current" +
                    (outcome.newLauncherInstalled
                         ? std::string("; a new launcher waits in ") + Update::kLauncherReplacement
                         : std::string()),
                out, err);
        case FullUpdateEnd::GameDatUnreadable:
            return finish(kExitGameDatUnreadable,
                          "Failed: Game.dat is missing or broken, so nothing was updated", out,
                          err);
        case FullUpdateEnd::ChecksFailed:
            return finish(
                kExitServiceUnavailable,
                "Failed: the update service could not be reached or gave no usable answer", out,
                err);
        case FullUpdateEnd::DownloadFailed:
            return finish(kExitDownloadFailed, "Failed: the update could not be downloaded", out,
                          err);
        case FullUpdateEnd::InstallationFailed:
            return finish(kExitInstallationFailed, "Failed: the update could not be installed", out,
                          err);
        case FullUpdateEnd::NoDiskSpace:
            return finish(kExitNoDiskSpace, "Failed: not enough free disk space for the update",
                          out, err);
        // Breaking out reaches the kExitBusy line below, which also catches any value the switch
        // does not list.
        case FullUpdateEnd::AlreadyRunning: break;
    }
    return finish(kExitBusy, "Failed: another update of this installation is running", out, err);
}

int runFullUpdate(std::ostream& out, std::ostream& err) {
    Update::FullUpdateOptions options;
    // A new launcher does not stop the loop. The replacement is only reported, as the usage text
    // says.
    options.afterNewLauncher = Update::AfterNewLauncher::KeepUpdating;
    return reportFullUpdate(Update::runFullUpdate(options), out, err);
}

int runCheck(std::ostream& out, std::ostream& err) {
    // Like the launcher's quiet check: one question, no retries.
    auto updater = std::make_unique<Update::Updater>();
    const int checked = updater->checkForUpdate();
    if (checked == Update::kUpdateAvailable) {
        char version[64];
        // One decimal digit, so 3.5 prints "3.5" and 12.0 prints "12.0".
        std::snprintf(version, sizeof version, "%2.1f", static_cast<double>(updater->newVersion));
        return finish(kExitUpdateAvailable,
                      std::string("Update available: version ") + version + " (package " +
                          updater->packageName + ", " + std::to_string(updater->packageSize) +
                          " bytes)",
                      out, err);
    }
    // kNoUpdate also comes back when Game.dat could not be read. configurationRead tells "nothing
    // new" apart from "nothing asked".
    if (checked == Update::kNoUpdate && updater->configurationRead())
        return finish(kExitCurrent, "No update available: the installation is current", out, err);
    if (checked == Update::kNoUpdate)
        return finish(kExitGameDatUnreadable,
                      "Failed: Game.dat is missing or broken, so nothing was asked", out, err);
    // Every other check result is treated as a service failure.
    return finish(kExitServiceUnavailable,
                  "Failed: the update service could not be reached or gave no usable answer", out,
                  err);
}

// Seconds of the hub's pauses: one after each message.
double postPauseSeconds(int messages) {
    // For example, 40 messages with a 100 ms pause give 4.0 seconds.
    return messages * static_cast<double>(Notifier::postPauseMs()) / 1000;
}

bool writeTimingLog(const std::string& path, double seconds, int messages) {
    // trunc replaces a log from an earlier run instead of appending to it.
    std::ofstream log(path, std::ios::trunc);
    log << "run_seconds " << seconds << '\n';
    // One "name seconds" line per phase, in the order of the Phase enumeration.
    for (int i = 0; i < Update::kPhaseCount; ++i) {
        const auto phase = static_cast<Update::Phase>(i);
        log << Update::phaseName(phase) << ' ' << Update::phaseSeconds(phase) << '\n';
    }
    log << "messages " << messages << '\n';
    log << "message_pauses " << postPauseSeconds(messages) << '\n';
    log.close();
    // Checked after close, so a file that could not be opened and a failed write both return
    // false.
    return !log.fail();
}

}  // namespace

void onTerminationRequest(int request) {
    if (Update::InstallationGuard::inProgress())
        std::fputs(
            "brindleshoreUpdate: stop requested; ending once the installation under way is "
            "complete\n",
            stderr);
    // std::_Exit skips destructors and atexit handlers, so standard output is flushed by hand
    // first to keep the lines already written.
    const auto stop = [request] {
        std::fflush(stdout);
        std::fputs("Stopped: ended on request before the update task had finished\n", stderr);
        // The exit code is kExitRequestBase plus the request passed in.
        std::_Exit(kExitRequestBase + request);
    };
    // When whenIdle returns true, stop runs here at once; otherwise it is left to the installation
    // guard.
    if (Update::InstallationGuard::whenIdle(stop)) stop();
}

int runConsoleUpdater(const std::vector<std::string>& arguments, std::ostream& out,
                      std::ostream& err, bool outIsTerminal) {
    Options options;
    // parseArguments has already written the reason, so only the code remains to return.
    if (!parseArguments(arguments, options, err)) return kExitUsage;
    // Checked before --version, so with both flags only the help is shown.
    if (options.help) {
        out << kUsage;
        out.flush();
        return kExitCurrent;
    }
    if (options.version) {
        out << CommandLine::versionLine(kProgram) << '\n';
        out.flush();
        return kExitCurrent;
    }

    WebService::Session::initialiseTls();
    // Reset here so the timing log covers only this run.
    Update::resetPhaseClock();
    const auto start = std::chrono::steady_clock::now();
    // Created before the run so every message is printed and counted. It stays alive until after
    // the timing log has read its count.
    ConsoleListener listener(out, outIsTerminal);
    const int code = options.checkOnly ? runCheck(out, err) : runFullUpdate(out, err);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // A timing log that cannot be written adds a line on standard error but leaves the exit code
    // of the update unchanged.
    if (!options.timingLog.empty() &&
        !writeTimingLog(options.timingLog, seconds, listener.messagesReceived()))
        err << kProgram << ": "
            << CommandLine::withReason("could not write the timing log " + options.timingLog, errno)
            << '\n';
    return code;
}

}  // namespace ConsoleUpdate
