// The console updater as a program that SIGKILLs itself just before its n-th
// file write (n from KILL_AT_WRITE; 0: never), the way a power cut or a kill
// would end it. Without the pauses, so that a test can stop it at every
// point of an installation quickly. Prints "writes: N" on standard error when
// it ends normally, so a test can learn how many points there are.
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "app/notifier.h"
#include "console_updater.h"
#include "platform/write_seam.h"
#include "update/pauses.h"

namespace {

std::atomic<int> writes{0};
int killAt = 0;

bool countOrDie() {
    if (++writes == killAt) raise(SIGKILL);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const char* at = std::getenv("KILL_AT_WRITE");
    killAt = at == nullptr ? 0 : std::atoi(at);
    Notifier::setPostPauseForTesting(0);
    Update::setPausesForTesting(0);
    Platform::setWriteHookForTesting(countOrDie);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const int code = ConsoleUpdate::runConsoleUpdater(arguments, std::cout, std::cerr, false);
    std::cerr << "writes: " << writes << std::endl;
    return code;
}
