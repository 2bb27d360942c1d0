// A zip archive read by minizip from bytes held in memory instead of a file.
//
// Signed updates use it so that the package extracted is the very bytes whose
// SHA-256 was compared: no file can be swapped in between.
#pragma once

#include <unzip.h>

#include <string>

namespace Update {

// Opens `bytes` as a zip archive; null when they are not one. The caller
// closes the archive with unzClose, and `bytes` must stay alive and unchanged
// until then. Only reading is possible.
unzFile openArchiveInMemory(const std::string& bytes);

}  // namespace Update
