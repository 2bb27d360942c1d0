#include "platform/network.h"

#include <csignal>

namespace platform {

void ignoreBrokenConnectionSignals() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace platform
