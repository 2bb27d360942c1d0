// A seam under every change that an update makes to the disk: each write of
// file data (the stored package, backup copies, restored and extracted files,
// Game.dat and the installation's own records), each hard link, each rename.
// Tests install a hook to make the n-th change fail as on a full disk, or to
// end the process at that point; the product never installs one.
//
// Safe on any thread; the hooks themselves must be too.
#pragma once

namespace Platform {

// What a writer is about to do.
enum class WriteKind {
    Data,    // write bytes into a file (each block of a file written in blocks)
    Link,    // make a second name for a file
    Rename,  // move a file over another name
};

// Called once before each change. Returns false to make that change fail
// with "no space left on device".
using WriteHook = bool (*)();
// The same, told what the change is.
using WriteKindHook = bool (*)(WriteKind kind);

// nullptr removes the hook. Both hooks may be set; each is asked.
void setWriteHookForTesting(WriteHook hook);
void setWriteKindHookForTesting(WriteKindHook hook);

// Writers ask before each change. False: fail the change as if the disk were
// full (errno is set to ENOSPC).
bool mayWrite(WriteKind kind = WriteKind::Data);

}  // namespace Platform
