// The texts that MSG_PROGRESS carries, and the share of the work done that a
// window or console reads back from them. Texts stay readable on their own;
// the share is written into them, never carried beside them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Update {

// "Downloading 12.4 of 48.0 MB (25%)". `expected` 0 means the size is not
// known: "Downloading 12.4 MB". Below one MB the sizes are in whole KB. The
// percentage is rounded down, so it reads 100 only once everything is there.
std::string downloadProgressText(uint64_t received, uint64_t expected);

enum class FileStep {
    Backup,   // "Backing up file 12 of 340"
    Install,  // "Installing file 12 of 340"
    Restore,  // "Restoring file 12 of 340"
};

// `number` counts from 1.
std::string fileProgressText(FileStep step, size_t number, size_t count);

// The share done, 0 to 100, that a progress text states: its "(NN%)", or else
// its "file N of M". -1 when it states none.
int progressPercent(const std::string& text);

}  // namespace Update
