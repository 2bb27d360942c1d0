#include <csignal>

#include "platform/network.h"

namespace platform {

void ignoreBrokenConnectionSignals() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace platform
