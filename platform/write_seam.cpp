#include "platform/write_seam.h"

#include <atomic>
#include <cerrno>

namespace Platform {

namespace {
std::atomic<WriteHook> hook{nullptr};
}

void setWriteHookForTesting(WriteHook newHook) { hook.store(newHook); }

bool mayWrite() {
    const WriteHook current = hook.load();
    if (current == nullptr || current()) return true;
    errno = ENOSPC;
    return false;
}

}  // namespace Platform
