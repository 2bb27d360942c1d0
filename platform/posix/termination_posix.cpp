/*
 * Turns SIGINT, SIGTERM and SIGHUP into ordinary calls: the signals are blocked in the calling
 * thread, and so in threads it starts afterwards, and a detached thread collects each with sigwait
 * and passes its number to the stored handler. The handler pointer is stored before that thread
 * starts, so the thread never sees it unset.
 */
#include <pthread.h>
#include <signal.h>

#include "platform/termination.h"
#include "platform/thread.h"

namespace Platform {

namespace {

void (*requestHandler)(int) = nullptr;

sigset_t terminationSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    return signals;
}

// The signals stay blocked in every thread, so they wait here instead of
// ending the process.
void waitForRequests(void*) {
    const sigset_t signals = terminationSignals();
    for (;;) {
        int signal = 0;
        if (sigwait(&signals, &signal) == 0) requestHandler(signal);
    }
}

}  // namespace

bool deferTerminationRequests(void (*handler)(int request)) {
    requestHandler = handler;
    const sigset_t signals = terminationSignals();
    sigset_t previous;
    if (pthread_sigmask(SIG_BLOCK, &signals, &previous) != 0) return false;
    if (startDetachedThread(waitForRequests, nullptr)) return true;
    // The thread could not start, so the old mask comes back and the signals end the process as
    // before.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return false;
}

}  // namespace Platform
