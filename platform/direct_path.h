// Files that an update writes must be where their path says, inside the
// installation: a symbolic link on the way (on Windows, a reparse point such
// as a junction) would carry the write to wherever the link points, outside
// the installation included.
//
// Paths are relative to the current folder (absolute ones are taken from the
// root) with "/" between folders. Every call may be made from any thread.
#pragma once

#include <cstdio>
#include <string>

namespace Platform {

// Whether some component of `path` that exists now, folders on the way and
// the last one alike, is a symbolic link. Components below a missing one do
// not exist and are not links.
bool pathHasLink(const std::string& path);

// Creates or truncates the file `path` for writing in binary, as
// std::fopen(path, "wb") would, but only when no component of the path is a
// symbolic link: the folders are entered one by one without following links,
// and the file itself is opened without following one, so that a link put in
// place between a check and the write cannot redirect it either. An existing
// file keeps its permissions; `mode`, when not negative, gives the file
// these permission bits. nullptr (errno set; ELOOP for a link) when the file
// cannot be created that way; the caller closes the file with fclose.
FILE* createFileWithoutLinks(const std::string& path, int mode = -1);

// Creates the new file `path` for writing in binary, with the same care
// about symbolic links, giving it the permission bits `permissions` (read,
// write and execute bits only; others are ignored) as far as the process's
// file-creation mask (umask) lets them through. Something already at `path`
// is left alone: nullptr (errno EEXIST).
FILE* createNewFileWithoutLinks(const std::string& path, unsigned permissions);

// Asks the system to start writing what was written to `file` so far to the
// disk, without waiting for it: a later sync then finds less to do.
void startWritingBack(FILE* file);

}  // namespace Platform
