/*
 * Tests the process-wide Notifier hub: delivery order with duplicate registrations, a post made
 * from inside a delivery, exact copying of message text, the pause on each post, one hub under
 * concurrent first use, and removal that waits for running calls and stops later ones while other
 * threads keep posting. Most listeners log "name:code" into the fixture's vector under the
 * fixture's mutex, so the expected order can be compared as a list.
 */
#include "app/notifier.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "support/recording_listener.h"

namespace {

// Records into a shared, ordered log as "name:code".
class NamedListener : public Listener {
public:
    // The log and mutex are held by reference and belong to the fixture, which outlives every
    // listener made in a test.
    NamedListener(std::string name, std::vector<std::string>& log, std::mutex& mutex)
        : name_(std::move(name)), log_(log), mutex_(mutex) {}
    void onMessage(Message message) override {
        // Listeners may be called from several threads, so appends to the shared log are
        // serialised.
        std::lock_guard<std::mutex> lock(mutex_);
        log_.push_back(name_ + ":" + std::to_string(message.code()));
    }

private:
    std::string name_;
    std::vector<std::string>& log_;
    std::mutex& mutex_;
};

// Posts `inner` from inside its handling of `trigger`.
class RepostingListener : public NamedListener {
public:
    using NamedListener::NamedListener;
    void onMessage(Message message) override {
        NamedListener::onMessage(message);
        // Only code 1 reposts, so the inner post of 2 does not repost again.
        if (message.code() == 1) Notifier::instance()->post(2, "");
    }
};

class NotifierTest : public testing::Test {
protected:
    std::vector<std::string> log;
    std::mutex mutex;
};

TEST_F(NotifierTest, DeliversInRegistrationOrderWithDuplicates) {
    NamedListener a("a", log, mutex), b("b", log, mutex);
    Notifier* hub = Notifier::instance();
    hub->addListener(&a);
    hub->addListener(&b);
    // With a registered twice, each registration gets its own call, in registration order.
    hub->addListener(&a);
    hub->post(7, "");
    EXPECT_EQ(log, (std::vector<std::string>{"a:7", "b:7", "a:7"}));

    log.clear();
    hub->removeListener(&a);  // the first registration only
    hub->post(8, "");
    // The first a is gone, leaving b and then the second a.
    EXPECT_EQ(log, (std::vector<std::string>{"b:8", "a:8"}));

    hub->removeListener(&b);
    hub->removeListener(&a);
    hub->removeListener(&a);  // not registered any more: ignored
    log.clear();
    hub->post(9, "");
    EXPECT_TRUE(log.empty());
}

TEST_F(NotifierTest, InnerPostIsDeliveredCompletelyBeforeTheOuterGoesOn) {
    RepostingListener first("first", log, mutex);
    NamedListener second("second", log, mutex);
    Notifier* hub = Notifier::instance();
    hub->addListener(&first);
    hub->addListener(&second);
    hub->post(1, "");
    hub->removeListener(&first);
    hub->removeListener(&second);
    // The inner post of 2 reaches both listeners before second receives the outer 1.
    EXPECT_EQ(log, (std::vector<std::string>{"first:1", "first:2", "second:2", "second:1"}));
}

TEST_F(NotifierTest, EmptyTextArrivesAsEmptyStringAndTextIsCopiedExactly) {
    RecordingListener recorder;
    Notifier::instance()->post(MSG_NEWS, "");
    // Six bytes, with a byte above 127 and an embedded NUL: the text is compared by length, not as
    // a C string.
    Notifier::instance()->post(MSG_NEWS, std::string("caf\xE9\0x", 6));
    const auto messages = recorder.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].second, "");
    EXPECT_EQ(messages[1].second, std::string("caf\xE9\0x", 6));
}

TEST_F(NotifierTest, PostPausesTheCallerEvenWithoutListeners) {
    Notifier::setPostPauseForTesting(100);
    const auto start = std::chrono::steady_clock::now();
    Notifier::instance()->post(99, "");
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Reset before asserting, so a failed check still leaves later tests without the pause.
    Notifier::setPostPauseForTesting(0);
    EXPECT_GE(elapsed, std::chrono::milliseconds(100));
}

TEST_F(NotifierTest, ConcurrentFirstUseCreatesOneHub) {
    std::vector<std::thread> threads;
    // Eight threads race on first use; every pointer must equal the first one.
    std::vector<Notifier*> seen(8);
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = Notifier::instance(); });
    for (auto& t : threads) t.join();
    for (Notifier* hub : seen) EXPECT_EQ(hub, seen[0]);
}

// A listener that notices any call still running, or started, after its
// removal returned.
class GuardedListener : public Listener {
public:
    void onMessage(Message) override {
        calls.fetch_add(1);
        // Checked before and after the sleep, so a call already running when removal returned
        // counts as well as one that started after it.
        if (removed.load()) lateCalls.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (removed.load()) lateCalls.fetch_add(1);
    }
    std::atomic<int> calls{0};
    std::atomic<bool> removed{false};
    std::atomic<int> lateCalls{0};
};

TEST_F(NotifierTest, NoCallAfterRemovalReturnsUnderConcurrentPosting) {
    Notifier* hub = Notifier::instance();
    std::atomic<bool> stop{false};
    std::vector<std::thread> posters;
    for (int i = 0; i < 4; ++i)
        posters.emplace_back([&] {
            while (!stop.load()) hub->post(500, "");
        });

    int late = 0;
    for (int round = 0; round < 200; ++round) {
        GuardedListener listener;
        hub->addListener(&listener);
        // Gives the posters time to reach the listener before it is removed.
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        hub->removeListener(&listener);
        // Set only after removeListener returns: any call that sees it true overlapped or followed
        // that return.
        listener.removed = true;
        std::this_thread::yield();
        // The listener is destroyed at the end of each round, so a late call would also touch a
        // dead object.
        late += listener.lateCalls.load();
    }
    stop = true;
    for (auto& t : posters) t.join();
    EXPECT_EQ(late, 0);
}

// Counts per message id, so a skipped or repeated delivery shows.
class CountingListener : public Listener {
public:
    explicit CountingListener(size_t ids) : counts(ids) {}
    void onMessage(Message message) override {
        // Codes under 1000 are ignored; code 1000 + n counts in slot n.
        if (message.code() >= 1000) counts[message.code() - 1000].fetch_add(1);
    }
    std::vector<std::atomic<int>> counts;
};

TEST_F(NotifierTest, StableListenersSeeEveryMessageOnceWhileOthersComeAndGo) {
    // 4 × 500 = 2000 distinct codes, 1000 to 2999, each posted exactly once.
    constexpr int kThreads = 4, kPerThread = 500;
    CountingListener stable(kThreads * kPerThread);
    Notifier* hub = Notifier::instance();
    hub->addListener(&stable);

    std::atomic<bool> stop{false};
    std::thread churn([&] {
        while (!stop.load()) {
            GuardedListener transient;
            hub->addListener(&transient);
            hub->removeListener(&transient);
        }
    });
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([&, t] {
            // Thread t posts 1000 + t × 500 + i; for example t 2, i 7 posts 2007, which counts in
            // slot 1007.
            for (int i = 0; i < kPerThread; ++i) hub->post(1000 + t * kPerThread + i, "");
        });
    for (auto& p : posters) p.join();
    stop = true;
    churn.join();
    hub->removeListener(&stable);

    // Each slot must be exactly 1: 0 would mean a skipped delivery, 2 a repeated one.
    for (size_t id = 0; id < stable.counts.size(); ++id)
        ASSERT_EQ(stable.counts[id].load(), 1) << "message " << id;
}

// A listener that removes itself while handling a message must not wait for
// its own call to end.
class SelfRemovingListener : public Listener {
public:
    void onMessage(Message) override {
        ++calls;
        Notifier::instance()->removeListener(this);
    }
    int calls = 0;
};

TEST_F(NotifierTest, ListenerMayRemoveItselfDuringDelivery) {
    SelfRemovingListener listener;
    Notifier::instance()->addListener(&listener);
    Notifier::instance()->post(1, "");
    Notifier::instance()->post(1, "");
    // The second post finds no registration left, so the count stays 1.
    EXPECT_EQ(listener.calls, 1);
}

}  // namespace
