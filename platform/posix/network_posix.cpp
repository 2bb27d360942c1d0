/*
 * Ignores SIGPIPE, so writing to a closed connection returns an error instead of ending the
 * process.
 */
#include <csignal>

#include "platform/network.h"

namespace Platform {

void ignoreBrokenConnectionSignals() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace Platform
