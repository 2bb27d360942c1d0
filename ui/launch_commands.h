// The two programs the launcher starts, with their arguments. Both run in the
// launcher's own folder (the installation folder) and are never waited for.
//
// The launcher was first written for Windows, where these were the command
// lines "brindleshore.exe -jsave journald" and
// "launcherData\launcherUpdate.bat brindleshoreLauncher.exe". Here the game is
// `brindleshore` beside the launcher (its name and arguments are build
// settings, LAUNCHER_GAME_EXECUTABLE and LAUNCHER_GAME_ARGUMENTS) and the
// self-update script is a shell script; the script still gets the launcher's
// executable name as its one argument.
#pragma once

#include <string>
#include <vector>

#include "launch_settings.h"

namespace Launch {

// The folder both programs start in: the launcher's current folder.
inline const char* const kFolder = ".";

inline std::vector<std::string> gameCommand() {
    return {"./" LAUNCHER_GAME_EXECUTABLE, LAUNCHER_GAME_ARGUMENTS};
}

inline std::vector<std::string> selfUpdateCommand() {
    return {"launcherData/launcherUpdate.sh", "brindleshoreLauncher"};
}

}  // namespace Launch
