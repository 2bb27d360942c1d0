// Writing a file in one piece, in place.
#pragma once

#include <cstddef>
#include <string>

// Creates or truncates `path` and writes `size` bytes in one call, byte for
// byte. An existing file keeps its permissions. A path with a symbolic link
// on the way, or that is one, is not written. True only when every byte was
// written and the file closed without error; otherwise the file may hold part
// of the data.
bool writeWholeFile(const std::string& path, const void* data, size_t size);
