/*
 * Turns every message posted on the hub into one console line for the whole lifetime of a
 * ConsoleListener. The constructor registers the object with the Notifier singleton and the
 * destructor removes it. onMessage runs under a mutex, counts the message and tracks whether the
 * current cycle's update is installed: the flag is cleared on MSG_DOWNLOAD_STARTED and set after
 * MSG_UPDATE_DONE. It then formats the line through the static, stateless lineFor, converts it
 * from Latin-1 to UTF-8 and writes it. On a terminal, progress lines overwrite one another in
 * place.
 */
#include "console_listener.h"

#include "app/message.h"
#include "app/notifier.h"
#include "console_text.h"
#include "update/updater.h"

namespace ConsoleUpdate {

namespace {

// "<meaning>: <text>", or the meaning alone when the text is empty.
std::string labelled(const char* meaning, const std::string& text) {
    // For example, ("Status", "<b>Ok</b>") gives "Status: Ok". A text that is empty or only tags
    // gives just "Status".
    const std::string plain = plainText(text);
    return plain.empty() ? std::string(meaning) : std::string(meaning) + ": " + plain;
}

// What the window shows when the message brings no text of its own.
std::string textOr(const std::string& text, const char* fallback) {
    // Used where a bare meaning would say nothing: news and errors.
    const std::string plain = plainText(text);
    return plain.empty() ? std::string(fallback) : plain;
}

}  // namespace

ConsoleListener::ConsoleListener(std::ostream& out, bool rewriteProgress)
    : out_(out), rewriteProgress_(rewriteProgress) {
    // Registration is paired with the destructor's removal, so the hub holds this pointer exactly
    // as long as the object lives.
    Notifier::instance()->addListener(this);
}

ConsoleListener::~ConsoleListener() { Notifier::instance()->removeListener(this); }

// Depends only on its arguments, so the formatting can be checked without a stream or the hub.
std::string ConsoleListener::lineFor(const Message& message, bool afterInstall) {
    const std::string& text = message.text();
    switch (message.code()) {
        case MSG_LAUNCH_GAME:
            return "Game start requested (the console updater never starts the game)";
        case MSG_ENABLE_BUTTONS: return "Ready for a new request";
        case MSG_VERSION_TEXT: return labelled("Installed version", text);
        case MSG_STATUS: return labelled("Status", text);
        case MSG_PROGRESS: return labelled("Progress", text);
        case MSG_UPDATE_AVAILABLE: return "Update available";
        case MSG_NO_UPDATE: return "No update available";
        case MSG_CHECK_UPDATE_QUIET: return "Update check requested";
        case MSG_RUN_UPDATE: return "Update requested";
        case MSG_DOWNLOAD_STARTED: return labelled("Download started", text);
        // Before MSG_UPDATE_DONE in a cycle, this code means the package was stored; after it, the
        // whole update finished.
        case MSG_DOWNLOAD_DONE:
            return afterInstall ? "Update completed"
                                : "Download done: the update package is stored";
        case MSG_UPDATE_DONE: return "Update installed";
        case MSG_FETCH_NEWS: return "News requested";
        case MSG_NEWS: return "News: " + textOr(text, "no news available at the moment");
        case MSG_SELF_UPDATE:
            return std::string("New launcher: the update carried a new launcher, left as ") +
                   Update::kLauncherReplacement +
                   " for the launcher's self-update script (launcherData/launcherUpdate.sh), "
                   "which the console updater does not run";
        case MSG_EXIT: return "Exit requested (the console updater ends when the update task ends)";
        case MSG_ERROR: return "Error: " + textOr(text, "An error occurred.");
        case MSG_GAME_START_FAILED: return "Unable to start game";
        case MSG_CONNECT_FAILED: return "Unable to connect to server";
        case MSG_OFFER_REFUSED: return labelled("Update refused", text);
        // An unknown code keeps its number. For example, code 99 with empty text gives "Message
        // 99".
        default: return labelled(("Message " + std::to_string(message.code())).c_str(), text);
    }
}

void ConsoleListener::onMessage(Message message) {
    // Messages may come from any thread. The lock serialises the counter, both flags and the
    // stream writes, so lines never interleave.
    std::lock_guard<std::mutex> guard(lock_);
    ++received_;
    // A new download starts a new cycle, so its MSG_DOWNLOAD_DONE reads again as "package stored".
    if (message.code() == MSG_DOWNLOAD_STARTED) afterInstall_ = false;
    const std::string line = latin1ToUtf8(lineFor(message, afterInstall_));
    // On a terminal, progress gets no newline, so the next progress line can replace it.
    if (rewriteProgress_ && message.code() == MSG_PROGRESS) {
        // Back to the line's start, the new text, and away with what is left
        // of a longer earlier one.
        out_ << '\r' << line << "\x1b[K";
        out_.flush();
        progressLineOpen_ = true;
        return;
    }
    // An open progress line is ended first; otherwise this line would be written over it.
    if (progressLineOpen_) out_ << '\n';
    progressLineOpen_ = false;
    out_ << line << '\n';
    // A log that a deployment script follows shows each step as it happens.
    out_.flush();
    // Set after writing, so the MSG_DOWNLOAD_DONE that follows in this cycle reads "Update
    // completed".
    if (message.code() == MSG_UPDATE_DONE) afterInstall_ = true;
}

int ConsoleListener::messagesReceived() const {
    // The counter is written under this lock by posting threads, so reading it takes the lock too.
    std::lock_guard<std::mutex> guard(lock_);
    return received_;
}

}  // namespace ConsoleUpdate
