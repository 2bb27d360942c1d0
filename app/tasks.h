// Bodies of the background tasks. Each has the shape of a thread function: its
// argument is always null and ignored. Each creates its own service object,
// uses it on its own thread and deletes it before it returns; tasks report
// only by posting messages.
#pragma once

// updateTask and updateCheckTask belong to the update engine.
#include "update/update_tasks.h"

// One news request (started on MSG_FETCH_NEWS).
void newsTask(void* unused);
