#pragma once

#include "app/listener.h"

// Turns the three request codes into detached task threads. Registers itself
// with the hub on construction, so it is the first listener of the run and
// sees every message before the window does.
class TaskStarter : public Listener {
public:
    TaskStarter();
    ~TaskStarter() override;

    // Runs on the posting thread; starts a thread and returns at once. A
    // request that arrives while a task of its kind runs starts another one;
    // the update task itself lets only one full update run at a time.
    void onMessage(Message message) override;
};
