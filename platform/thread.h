// Threads, locks and pauses.
//
// The launcher was designed around a handful of operating-system services: a
// lock that exists before main() runs, a sleep, and detached worker threads.
// This header is the whole of that surface; platform/posix/ implements it and a
// Win32 source could sit beside it without touching any caller.
#pragma once

namespace Platform {

// A plain non-recursive lock. Usable from static initialisation: constructing
// one never fails and never allocates.
class Mutex {
public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock();
    void unlock();

private:
    alignas(8) unsigned char storage_[64];
};

// Holds a Mutex for the lifetime of the guard.
class MutexLock {
public:
    explicit MutexLock(Mutex& mutex) : mutex_(mutex) { mutex_.lock(); }
    ~MutexLock() { mutex_.unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& mutex_;
};

// Suspends the calling thread for at least `milliseconds`.
void sleepMs(unsigned milliseconds);

using ThreadBody = void (*)(void* argument);

// Starts `body(argument)` on a new detached thread with the default stack size.
// Nobody can wait for the thread; it ends when `body` returns or with the
// process. Returns false when the thread could not be created.
bool startDetachedThread(ThreadBody body, void* argument);

}  // namespace Platform
