// brindleshoreUpdate: the windowless updater. See console_updater.h.
#include <iostream>
#include <string>
#include <vector>

#include "console_updater.h"

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return ConsoleUpdate::runConsoleUpdater(arguments, std::cout, std::cerr);
}
