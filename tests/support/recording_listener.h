// A listener that keeps every message it receives, for checking what a part
// posted and in which order. Registers itself for its lifetime.
#pragma once

#include <mutex>
#include <utility>
#include <vector>

#include "app/notifier.h"

class RecordingListener : public Listener {
public:
    using Entry = std::pair<int, std::string>;

    RecordingListener() { Notifier::instance()->addListener(this); }
    ~RecordingListener() override { Notifier::instance()->removeListener(this); }

    void onMessage(Message message) override {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.emplace_back(message.code(), message.text());
    }

    std::vector<Entry> messages() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }

    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<Entry> messages_;
};
