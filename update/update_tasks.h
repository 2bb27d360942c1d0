// The update engine's two task bodies, started by the TaskStarter. Each has
// the shape of a thread function: its argument is always null and ignored.
// Each creates its own Updater, uses it on its own thread and deletes it
// before it returns; tasks report only by posting messages.
#pragma once

// Full update with retries (started on MSG_RUN_UPDATE); see full_update.h.
void updateTask(void* unused);

// Availability check only (started on MSG_CHECK_UPDATE_QUIET): posts
// MSG_UPDATE_AVAILABLE when the service offers an update.
void updateCheckTask(void* unused);
