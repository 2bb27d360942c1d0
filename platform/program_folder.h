// Where the running program lives, and moving the process there: the
// launcher's installation is the folder of its own executable, wherever it
// was started from (a desktop entry, a file manager, a terminal).
//
// Any thread may call these; changing the current folder affects every
// thread, so the launcher does it once, before the first thread starts.
#pragma once

#include <string>

namespace Platform {

// The folder that holds the running program's executable file, with symbolic
// links to it resolved; empty when the system cannot tell.
std::string programFolder();

// Makes `path` the process's current folder. False when it cannot.
bool changeCurrentFolder(const std::string& path);

}  // namespace Platform
