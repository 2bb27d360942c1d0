// The process-wide message hub: the only channel between the window and the
// background tasks.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/listener.h"
#include "platform/thread.h"

class Notifier {
public:
    // The hub, created on first use; never destroyed. Safe from any thread.
    static Notifier* instance();

    // Appends `listener`; a listener added twice is called twice per message.
    void addListener(Listener* listener);

    // Unlinks the first registration of `listener`; an unknown pointer is
    // ignored. When this returns, no other thread is inside, or will enter,
    // onMessage for that registration. Calls already running further up the
    // calling thread's own stack are not waited for, so a listener may remove
    // itself from within onMessage.
    void removeListener(Listener* listener);

    // Delivers Message(code, text) synchronously to every listener, in
    // registration order, on the calling thread, then pauses the caller for
    // the post pause. A listener may post from inside onMessage: the inner
    // message is delivered completely before the outer one goes on.
    void post(int code, std::string text);

    // The pause after each post: 100 ms in the product. Tests shorten it;
    // nothing in the product calls this.
    static void setPostPauseForTesting(unsigned milliseconds);

    // The pause in force, for code that must account for it.
    static unsigned postPauseMs();

private:
    struct Registration;

    Notifier();

    void deliver(const Message& message);
    bool beginCall(Registration& registration);
    void endCall(Registration& registration);

    std::mutex listLock_;  // guards registrations_ and every Registration
    std::vector<std::shared_ptr<Registration>> registrations_;
};
