#pragma once

#include "app/message.h"

// Receiver of every message posted through the Notifier. A concrete listener
// registers itself during its construction and removes itself in its
// destructor.
//
// onMessage runs on the posting thread, which may be any thread, and must not
// throw. It may post in turn.
class Listener {
public:
    virtual ~Listener() = default;
    virtual void onMessage(Message message) = 0;
};
