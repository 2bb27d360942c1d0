// The console updater's listener on the hub: writes every posted message as
// one readable line, "<what the code means>: <text>", the text stripped of
// the window's HTML and converted to UTF-8.
//
// It only reports. Requests meant for the window (starting the game, starting
// the self-update script, ending the program) are described, never carried
// out. Registers itself for its lifetime; safe to receive from any thread.
#pragma once

#include <mutex>
#include <ostream>
#include <string>

#include "app/listener.h"

namespace ConsoleUpdate {

class ConsoleListener : public Listener {
public:
    // With `rewriteProgress` (a terminal), progress lines overwrite each other
    // in place; the next other message starts on a line of its own.
    explicit ConsoleListener(std::ostream& out, bool rewriteProgress = false);
    ~ConsoleListener() override;

    ConsoleListener(const ConsoleListener&) = delete;
    ConsoleListener& operator=(const ConsoleListener&) = delete;

    void onMessage(Message message) override;

    // Messages received so far: each cost its poster the hub's pause.
    int messagesReceived() const;

    // The line written for `message` in the state `afterInstall` (whether the
    // update of the current cycle has been installed, which tells the two
    // meanings of MSG_DOWNLOAD_DONE apart).
    static std::string lineFor(const Message& message, bool afterInstall);

private:
    std::ostream& out_;
    const bool rewriteProgress_;
    mutable std::mutex lock_;
    bool progressLineOpen_ = false;
    int received_ = 0;
    bool afterInstall_ = false;
};

}  // namespace ConsoleUpdate
