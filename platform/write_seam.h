// A seam under every write of file data that an update makes: the stored
// package, backup copies, restored and extracted files, Game.dat and the
// installation's own records. Tests install a hook to make the n-th write
// fail as on a full disk, or to end the process at that point; the product
// never installs one.
//
// Safe on any thread; the hook itself must be too.
#pragma once

namespace Platform {

// Called once before each write (each block of a file written in blocks).
// Returns false to make that write fail with "no space left on device".
using WriteHook = bool (*)();

// nullptr removes the hook.
void setWriteHookForTesting(WriteHook hook);

// Writers ask before each write. False: fail the write as if the disk were
// full (errno is set to ENOSPC).
bool mayWrite();

}  // namespace Platform
