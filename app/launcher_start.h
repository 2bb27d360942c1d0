// What the launcher does before the toolkit starts: its command line, and
// finding its installation. Runs on the main thread before any other exists.
#pragma once

namespace LauncherStart {

// commandLineOutcome's answer when the launcher should open its window.
constexpr int kOpenWindow = -1;

// --help and --version print to standard output and give 0; any other
// argument gives a usage error (one line on standard error, 64); without
// arguments, kOpenWindow. Needs no display.
int commandLineOutcome(int argc, char** argv);

// The installation is the folder the launcher lives in. When the current
// folder has no launcherData/ (the launcher was started from a desktop entry,
// a file manager or a terminal elsewhere), makes the launcher's own folder
// the current one; otherwise stays, so that a launcher started in an
// installation serves that installation.
void enterInstallationFolder();

}  // namespace LauncherStart
