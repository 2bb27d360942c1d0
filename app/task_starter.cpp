#include "app/task_starter.h"

#include "app/notifier.h"
#include "app/tasks.h"
#include "platform/thread.h"

TaskStarter::TaskStarter() { Notifier::instance()->addListener(this); }

TaskStarter::~TaskStarter() { Notifier::instance()->removeListener(this); }

void TaskStarter::onMessage(Message message) {
    Platform::ThreadBody body = nullptr;
    switch (message.code()) {
        case MSG_CHECK_UPDATE_QUIET: body = updateCheckTask; break;
        case MSG_RUN_UPDATE: body = updateTask; break;
        case MSG_FETCH_NEWS: body = newsTask; break;
        default: return;
    }
    // A thread that cannot be started is simply not started: the window keeps
    // the state the request left it in, and the user can ask again.
    Platform::startDetachedThread(body, nullptr);
}
