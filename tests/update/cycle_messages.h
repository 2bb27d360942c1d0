// What an update cycle posts, for tests that compare whole message sequences
// (progress lines, whose number depends on time, are left out there).
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "support/recording_listener.h"

using Messages = std::vector<RecordingListener::Entry>;

inline const Messages kChecking = {{MSG_STATUS, "Checking for update"}};
inline const Messages kInstalled = {{MSG_UPDATE_DONE, ""}, {MSG_DOWNLOAD_DONE, ""}};

// One cycle from the version caption to the stored download.
inline Messages cycle(const std::string& from, const std::string& to) {
    return {{MSG_VERSION_TEXT, "Demo Game v. " + from},
            {MSG_DOWNLOAD_STARTED, "Updating from version " + from + " to " + to},
            {MSG_DOWNLOAD_DONE, ""},
            {MSG_VERSION_TEXT, "Demo Game v. " + from}};
}

inline Messages join(std::initializer_list<Messages> parts) {
    Messages all;
    for (const Messages& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Four failed checks in a row end the task and give the buttons back; each
// check posts the version caption, then `failure`.
inline Messages fourFailedChecks(const RecordingListener::Entry& failure,
                                 const std::string& installed = "1.0") {
    Messages all = kChecking;
    for (int check = 0; check < 4; ++check) {
        all.push_back({MSG_VERSION_TEXT, "Demo Game v. " + installed});
        all.push_back(failure);
    }
    all.push_back({MSG_ENABLE_BUTTONS, ""});
    return all;
}

// A cycle from 1.0 to 1.1 whose download failed or was refused: `failure` is
// what the failure itself posts before "Error downloading" (nothing,
// MSG_ERROR or MSG_CONNECT_FAILED); the buttons come back.
inline Messages downloadFailed(const Messages& failure = {}) {
    return join({kChecking,
                 {{MSG_VERSION_TEXT, "Demo Game v. 1.0"},
                  {MSG_DOWNLOAD_STARTED, "Updating from version 1.0 to 1.1"}},
                 failure,
                 {{MSG_STATUS, "Error downloading"}, {MSG_ENABLE_BUTTONS, ""}}});
}
