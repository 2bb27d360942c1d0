// Starting the game and the self-update script.
#pragma once

#include <string>
#include <vector>

namespace Platform {

// Starts `arguments[0]` with the given arguments in `folder`, without a console
// and without waiting for it: the child runs in a session of its own with its
// standard streams on the null device, and is never reaped by the caller.
// `arguments[0]` without a slash is looked up on the search path; with one it
// is taken relative to `folder`.
// Returns true once the program has been executed; false when it could not be
// (missing, not executable, no resources), in which case nothing runs.
bool startDetachedProcess(const std::vector<std::string>& arguments, const std::string& folder);

}  // namespace Platform
