/*
 * Implements the thread interface with pthreads: a mutex built in place inside the class's fixed
 * byte storage, a sleep that resumes after interruption, and detached threads that get their body
 * and argument through a heap block which the new thread copies and frees.
 */
#include <pthread.h>
#include <time.h>

#include <cerrno>
#include <new>

#include "platform/thread.h"

namespace Platform {

// Mutex reserves 64 bytes; a larger pthread_mutex_t would overrun that storage.
static_assert(sizeof(pthread_mutex_t) <= 64, "Mutex storage too small for pthread_mutex_t");

namespace {
pthread_mutex_t* native(unsigned char* storage) {
    return reinterpret_cast<pthread_mutex_t*>(storage);
}
}  // namespace

// The static initialiser needs no call that can fail or allocate, which keeps Mutex usable during
// static initialisation.
Mutex::Mutex() { new (storage_) pthread_mutex_t(PTHREAD_MUTEX_INITIALIZER); }

Mutex::~Mutex() { pthread_mutex_destroy(native(storage_)); }

void Mutex::lock() { pthread_mutex_lock(native(storage_)); }

void Mutex::unlock() { pthread_mutex_unlock(native(storage_)); }

void sleepMs(unsigned milliseconds) {
    // For example, 2500 ms becomes 2 s and 500000000 ns.
    timespec remaining{static_cast<time_t>(milliseconds / 1000),
                       static_cast<long>(milliseconds % 1000) * 1000000L};
    // A signal handler may interrupt the sleep; the pause must still be whole.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

namespace {
struct ThreadStart {
    ThreadBody body;
    void* argument;
};

void* runThread(void* raw) {
    // Copies the block before freeing it, so the body runs after the allocation is already gone.
    ThreadStart start = *static_cast<ThreadStart*>(raw);
    delete static_cast<ThreadStart*>(raw);
    start.body(start.argument);
    return nullptr;
}
}  // namespace

bool startDetachedThread(ThreadBody body, void* argument) {
    auto* start = new (std::nothrow) ThreadStart{body, argument};
    if (start == nullptr) return false;

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int result = pthread_create(&thread, &attributes, runThread, start);
    pthread_attr_destroy(&attributes);
    if (result != 0) {
        // The thread never started, so nothing else will free the block.
        delete start;
        return false;
    }
    return true;
}

}  // namespace Platform
