// Runs one full update task in the current folder, as the launcher's update
// button would, and reports how long it took and the process's peak memory.
// Used by scripts/bench-update.sh; not a test.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>

#include "app/notifier.h"
#include "app/tasks.h"
#include "update/pauses.h"
#include "webservice/session.h"

namespace {

class PrintingListener : public Listener {
public:
    void onMessage(Message message) override {
        std::printf("message %d %s\n", message.code(), message.text().c_str());
    }
};

}  // namespace

int main() {
    WebService::Session::initialiseTls();
    // The window's pauses would only add fixed time to the measurement.
    Notifier::setPostPauseForTesting(0);
    Update::setPausesForTesting(0);
    PrintingListener printer;
    Notifier::instance()->addListener(&printer);

    const auto start = std::chrono::steady_clock::now();
    updateTask(nullptr);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    Notifier::instance()->removeListener(&printer);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("seconds %.3f\npeak_rss_kib %ld\n", seconds, usage.ru_maxrss);
    return 0;
}
