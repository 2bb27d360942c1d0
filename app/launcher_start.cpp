/*
 * Decides, before the toolkit starts, whether the launcher only answers its command line or goes
 * on to open its window. It also moves into the installation folder when the current folder is not
 * one. main() calls commandLineOutcome first, and calls enterInstallationFolder only when the
 * answer is kOpenWindow.
 */
#include "app/launcher_start.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "app/command_line.h"
#include "platform/file_system.h"
#include "platform/program_folder.h"

namespace LauncherStart {

namespace {

const char* const kProgram = "brindleshoreLauncher";
const char* const kDataFolder = "launcherData";

const char* const kUsage =
    "Usage: brindleshoreLauncher\n"
    "       brindleshoreLauncher --help | --version\n"
    "\n"
    "Opens the game's launcher window: the game's news, its updates, and the\n"
    "button that starts the game. It serves the installation it lives in (the\n"
    "folder with Game.dat, launcherData/ and the game); started from another\n"
    "folder, it changes to its own folder first.\n"
    "\n"
    "Options:\n"
    "  --help     show this text\n"
    "  --version  show the launcher's version\n"
    "\n"
    "brindleshoreUpdate, beside it, updates the installation without a window.\n";

}  // namespace

int commandLineOutcome(int argc, char** argv) {
    if (argc < 2) return kOpenWindow;
    const std::string argument = argv[1];
    // Help and version are honoured only as the sole argument; any extra argument turns them into
    // a usage error.
    if (argc == 2 && (argument == "--help" || argument == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 2 && argument == "--version") return CommandLine::printVersion(kProgram);
    // The argument named is the first one when it stands alone, otherwise the second: "--help
    // extra" reports "unexpected argument extra".
    const std::string unexpected = argc == 2 ? argument : std::string(argv[2]);
    return CommandLine::usageError(kProgram, "unexpected argument " + unexpected);
}

void enterInstallationFolder() {
    // Only a folder named launcherData counts as an installation; a plain file of that name sends
    // the launcher to its own folder.
    if (Platform::pathKind(kDataFolder) == Platform::PathKind::Folder) return;
    Platform::changeCurrentFolder(Platform::programFolder());
}

}  // namespace LauncherStart
