// brindleshoreUpdate: the windowless updater. See console_updater.h.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "console_updater.h"
#include "platform/termination.h"

int main(int argc, char** argv) {
    // First, before any thread exists: a stop must not cut an installation
    // in half.
    Platform::deferTerminationRequests(ConsoleUpdate::onTerminationRequest);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return ConsoleUpdate::runConsoleUpdater(arguments, std::cout, std::cerr,
                                            isatty(STDOUT_FILENO) == 1);
}
