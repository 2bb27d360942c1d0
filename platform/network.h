// Process-wide behaviour of network connections.
#pragma once

namespace Platform {

// Makes a write to a connection that the peer has already closed fail with an
// error instead of ending the process (POSIX raises SIGPIPE for it, also
// inside the TLS library's writes). Call once at start-up, before any thread
// exists; calling it again is harmless.
void ignoreBrokenConnectionSignals();

}  // namespace Platform
