#include "app/notifier.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Guards the creation of the hub only. Built during static initialisation,
// before main() and before any thread exists; never destroyed in practice.
Platform::Mutex creationLock;
std::atomic<Notifier*> hub{nullptr};
std::atomic<unsigned> postPause{100};

}  // namespace

// One entry of the listener list. Calls in flight are counted per thread so
// that removeListener can wait for other threads without waiting for itself.
struct Notifier::Registration {
    explicit Registration(Listener* l) : listener(l) {}

    Listener* const listener;
    bool removed = false;
    std::vector<std::thread::id> callers;  // one element per call in flight
    std::condition_variable idle;
};

Notifier::Notifier() = default;

Notifier* Notifier::instance() {
    Notifier* existing = hub.load(std::memory_order_acquire);
    if (existing != nullptr) return existing;

    Platform::MutexLock lock(creationLock);
    existing = hub.load(std::memory_order_relaxed);
    if (existing == nullptr) {
        existing = new Notifier();
        hub.store(existing, std::memory_order_release);
    }
    return existing;
}

void Notifier::addListener(Listener* listener) {
    auto registration = std::make_shared<Registration>(listener);
    std::unique_lock<std::mutex> lock(listLock_);
    registrations_.push_back(std::move(registration));
}

void Notifier::removeListener(Listener* listener) {
    std::unique_lock<std::mutex> lock(listLock_);
    std::shared_ptr<Registration> found;
    for (auto it = registrations_.begin(); it != registrations_.end(); ++it) {
        if ((*it)->listener == listener) {
            found = *it;
            registrations_.erase(it);
            break;
        }
    }
    if (!found) return;

    found->removed = true;
    const std::thread::id self = std::this_thread::get_id();
    auto onlyOwnCallsLeft = [&] {
        for (const std::thread::id& caller : found->callers) {
            if (caller != self) return false;
        }
        return true;
    };
    while (!onlyOwnCallsLeft()) found->idle.wait(lock);
}

bool Notifier::beginCall(Registration& registration) {
    std::unique_lock<std::mutex> lock(listLock_);
    if (registration.removed) return false;
    registration.callers.push_back(std::this_thread::get_id());
    return true;
}

void Notifier::endCall(Registration& registration) {
    std::unique_lock<std::mutex> lock(listLock_);
    auto& callers = registration.callers;
    for (auto it = callers.begin(); it != callers.end(); ++it) {
        if (*it == std::this_thread::get_id()) {
            callers.erase(it);
            break;
        }
    }
    registration.idle.notify_all();
}

void Notifier::deliver(const Message& message) {
    // Work on a snapshot so that listeners may add, remove or post while the
    // list is being walked; a registration removed meanwhile is skipped.
    std::vector<std::shared_ptr<Registration>> snapshot;
    {
        std::unique_lock<std::mutex> lock(listLock_);
        snapshot = registrations_;
    }
    for (const auto& registration : snapshot) {
        if (!beginCall(*registration)) continue;
        registration->listener->onMessage(message);
        endCall(*registration);
    }
}

void Notifier::post(int code, std::string text) {
    deliver(Message(code, std::move(text)));
    Platform::sleepMs(postPause.load());
}

void Notifier::setPostPauseForTesting(unsigned milliseconds) { postPause.store(milliseconds); }

unsigned Notifier::postPauseMs() { return postPause.load(); }
