#include "webservice/time_limits.h"

#include <mutex>

namespace WebService {

namespace {

std::mutex limitsLock;
TimeLimits current;  // the defaults until a test changes them

}  // namespace

TimeLimits timeLimits() {
    std::lock_guard<std::mutex> guard(limitsLock);
    return current;
}

void setTimeLimitsForTesting(const TimeLimits& limits) {
    std::lock_guard<std::mutex> guard(limitsLock);
    current = limits;
}

void resetTimeLimitsForTesting() { setTimeLimitsForTesting(TimeLimits()); }

}  // namespace WebService
