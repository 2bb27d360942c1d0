// The record that every part of the launcher posts through the Notifier, and
// the complete table of codes it may carry.
#pragma once

#include <string>

// Codes are plain integers on the wire between parts; any other value is
// delivered like the rest and ignored by every listener.
enum MessageCode : int {
    MSG_LAUNCH_GAME = 2,
    MSG_ENABLE_BUTTONS = 4,
    MSG_VERSION_TEXT = 5,
    MSG_STATUS = 6,
    MSG_PROGRESS = 7,
    MSG_UPDATE_AVAILABLE = 8,
    MSG_NO_UPDATE = 9,
    MSG_CHECK_UPDATE_QUIET = 10,
    MSG_RUN_UPDATE = 11,
    MSG_DOWNLOAD_STARTED = 12,
    MSG_DOWNLOAD_DONE = 13,
    MSG_UPDATE_DONE = 14,
    MSG_FETCH_NEWS = 15,
    MSG_NEWS = 16,
    MSG_SELF_UPDATE = 20,
    MSG_EXIT = 40,
    MSG_ERROR = 50,
    MSG_GAME_START_FAILED = 51,
    MSG_CONNECT_FAILED = 52,
    // The start-up check refused the service's offer, or could not read it;
    // the text says why. Nothing else changes: the installed game stays
    // playable and the player may still ask for an update.
    MSG_OFFER_REFUSED = 53,
};

// One broadcast: a code and a text of Latin-1 bytes (often empty).
class Message {
public:
    Message(int code, std::string text) : code_(code), text_(std::move(text)) {}

    int code() const { return code_; }
    std::string text() const { return text_; }

private:
    int code_;
    std::string text_;
};
