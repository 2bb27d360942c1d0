// The one rule for names that an update places in the installation: the file
// names of the update information and the entry names of the package.
//
// Names use "/" or "\" between folders (packages made on Windows carry either).
#pragma once

#include <string>

// True when `name` stays inside the installation folder: not empty, not
// absolute (no leading "/" or "\"), no drive prefix such as "C:", and no ".."
// component.
bool isSafeRelativePath(const std::string& name);

// True when `name` is one file's name in the current folder, the same on
// every system: not empty, not "." or "..", no folder part, no drive, none of
// the characters that Windows refuses in a name (control characters and
// < > : " / \ | ? *), and no trailing dot or space, which Windows drops.
bool isPlainFileName(const std::string& name);

// `name` as a path on this machine: every "\" becomes "/", so that a name
// reaches the same file whichever separator the package used.
std::string toLocalPath(const std::string& name);
