/*
 * Keeps the two test hooks in atomics; mayWrite asks each one that is set and, on refusal, sets
 * errno to ENOSPC.
 */
#include "platform/write_seam.h"

#include <atomic>
#include <cerrno>

namespace Platform {

namespace {
std::atomic<WriteHook> hook{nullptr};
std::atomic<WriteKindHook> kindHook{nullptr};
}  // namespace

void setWriteHookForTesting(WriteHook newHook) { hook.store(newHook); }

void setWriteKindHookForTesting(WriteKindHook newHook) { kindHook.store(newHook); }

bool mayWrite(WriteKind kind) {
    const WriteHook current = hook.load();
    const WriteKindHook currentKind = kindHook.load();
    // Short-circuit: once the plain hook refuses, the kind hook is not called.
    const bool allowed =
        (current == nullptr || current()) && (currentKind == nullptr || currentKind(kind));
    if (!allowed) errno = ENOSPC;
    return allowed;
}

}  // namespace Platform
