// Bodies of the background tasks. Each has the shape of a thread function: its
// argument is always null and ignored. Each creates its own service object,
// uses it on its own thread and deletes it before it returns; tasks report
// only by posting messages.
#pragma once

// One news request (started on MSG_FETCH_NEWS).
void newsTask(void* unused);

// Full update with retries (started on MSG_RUN_UPDATE).
void updateTask(void* unused);

// Availability check only (started on MSG_CHECK_UPDATE_QUIET).
void updateCheckTask(void* unused);
