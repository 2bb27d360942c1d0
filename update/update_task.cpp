// Placeholder until the update engine exists: the update task cannot reach a
// service yet, and says so, so the window brings its buttons back.
#include "app/notifier.h"
#include "app/tasks.h"

void updateTask(void*) {
    Notifier::instance()->post(MSG_STATUS, "Checking for update");
    Notifier::instance()->post(MSG_CONNECT_FAILED, "");
}

void updateCheckTask(void*) {}
