// Small helpers that the update engine's files share. Internal to update/.
#pragma once

#include <cstdint>
#include <string>

namespace Update {

// Posts to the hub from the calling task's thread.
void post(int code, const std::string& text = "");

// MSG_STATUS with `text`, then the short pause that follows every notice.
void postStatus(const std::string& text);

// The CRC-32 (zlib's, initial value 0) of the file `path`, read in blocks.
// False when it cannot be read.
bool crcOfFile(const std::string& path, uint32_t& crc);

// `text` with ASCII capitals made small; other bytes unchanged.
std::string lowerCase(std::string text);

// "<game name> v. <version>", as the window's version line shows it; a very
// long game name is cut.
std::string versionLine(const std::string& gameName, float version);

}  // namespace Update
