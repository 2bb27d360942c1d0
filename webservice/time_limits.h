// How long a service call may wait on the network before it gives up. A call
// that runs into a limit fails like any other failed call; nothing retries it
// here.
//
// The limits are the product's; tests shorten them through the seam below so
// that a stalled service costs them seconds, not minutes. Sessions take the
// limits in force when they are constructed.
#pragma once

#include <chrono>
#include <cstdint>

namespace WebService {

struct TimeLimits {
    // Opening the connection (TCP, and the TLS handshake of an https one).
    std::chrono::milliseconds connect{10'000};
    // Receiving nothing at all (or being unable to send anything) this long.
    std::chrono::milliseconds silence{30'000};
    // A transfer that receives fewer than lowSpeedBytes in any lowSpeedWindow
    // is too slow to ever finish: a trickle that keeps silence at bay.
    std::chrono::milliseconds lowSpeedWindow{60'000};
    uint64_t lowSpeedBytes = 1024;
};

// The limits that sessions constructed now take. Any thread.
TimeLimits timeLimits();

// Test seam: sessions constructed afterwards take `limits` instead. Nothing
// in the product calls these.
void setTimeLimitsForTesting(const TimeLimits& limits);
void resetTimeLimitsForTesting();

}  // namespace WebService
