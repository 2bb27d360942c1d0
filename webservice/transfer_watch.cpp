#include "webservice/transfer_watch.h"

#include <stdsoap2.h>

#include <cerrno>
#include <deque>
#include <new>

namespace WebService {

namespace {

using Clock = std::chrono::steady_clock;

const char* const kPluginId = "launcher-transfer-watch";

// The library takes time-outs in whole seconds when positive and in
// microseconds when negative.
int libraryTimeout(std::chrono::milliseconds limit) {
    const long long ms = limit.count();
    if (ms <= 0) return 0;
    if (ms % 1000 == 0) return static_cast<int>(ms / 1000);
    return static_cast<int>(-ms * 1000);
}

// How much a transfer received over time, enough to tell what arrived in the
// last window. Samples are taken at most every window/60, which can only
// make the check more lenient (an arrival between two samples counts as
// having come at the earlier one), never fail a transfer that kept the pace.
class ReceiveRate {
public:
    ReceiveRate(std::chrono::milliseconds window, uint64_t minimumBytes)
        : window_(window), minimumBytes_(minimumBytes), sampleStep_(window / 60) {}

    void restart(Clock::time_point now) {
        start_ = now;
        received_ = 0;
        samples_.clear();
        samples_.push_back({now, 0});
    }

    // `count` bytes arrived at `now`. False when fewer than the minimum had
    // arrived in the window that ends now: the transfer has been too slow
    // for a whole window, whatever this arrival brings.
    bool arrived(size_t count, Clock::time_point now) {
        // A transfer whose connection was not opened through the watch is
        // measured from its first arrival.
        if (samples_.empty()) restart(now);
        if (window_.count() > 0 && now - start_ >= window_) {
            const Clock::time_point windowStart = now - window_;
            while (samples_.size() > 1 && samples_[1].at <= windowStart) samples_.pop_front();
            if (received_ - samples_.front().received < minimumBytes_) return false;
        }
        received_ += count;
        if (now - samples_.back().at >= sampleStep_) samples_.push_back({now, received_});
        return true;
    }

private:
    struct Sample {
        Clock::time_point at;
        uint64_t received;  // in total, up to and including this arrival
    };

    const std::chrono::milliseconds window_;
    const uint64_t minimumBytes_;
    const Clock::duration sampleStep_;
    Clock::time_point start_;
    uint64_t received_ = 0;
    std::deque<Sample> samples_;  // oldest first; the first one at or before the window
};

// The plug-in's data: the library's own connect and receive functions,
// which the watch wraps, and the rate of the current connection.
struct Watch {
    Watch(const TimeLimits& limits, struct soap* soap)
        : rate(limits.lowSpeedWindow, limits.lowSpeedBytes),
          libraryOpen(soap->fopen),
          libraryReceive(soap->frecv) {}

    ReceiveRate rate;
    SOAP_SOCKET (*libraryOpen)(struct soap*, const char*, const char*, int);
    size_t (*libraryReceive)(struct soap*, char*, size_t);
};

Watch* watchOf(struct soap* soap) {
    return static_cast<Watch*>(soap_lookup_plugin(soap, kPluginId));
}

// Every call opens a connection of its own: its transfer is measured from
// there.
SOAP_SOCKET openWatched(struct soap* soap, const char* endpoint, const char* host, int port) {
    Watch* watch = watchOf(soap);
    const SOAP_SOCKET socket = watch->libraryOpen(soap, endpoint, host, port);
    watch->rate.restart(Clock::now());
    return socket;
}

// No bytes is the end of the answer to the library, and the call fails.
size_t receiveWatched(struct soap* soap, char* buffer, size_t size) {
    Watch* watch = watchOf(soap);
    const size_t count = watch->libraryReceive(soap, buffer, size);
    if (count > 0 && !watch->rate.arrived(count, Clock::now())) {
        soap->errnum = ETIMEDOUT;
        return 0;
    }
    return count;
}

void deleteWatch(struct soap*, struct soap_plugin* plugin) {
    delete static_cast<Watch*>(plugin->data);
    plugin->data = nullptr;
}

// A copied context measures its own transfers.
int copyWatch(struct soap*, struct soap_plugin* target, struct soap_plugin* source) {
    target->data = new (std::nothrow) Watch(*static_cast<Watch*>(source->data));
    return target->data ? SOAP_OK : SOAP_EOM;
}

int createWatch(struct soap* soap, struct soap_plugin* plugin, void* limits) {
    plugin->id = kPluginId;
    plugin->data = new (std::nothrow) Watch(*static_cast<const TimeLimits*>(limits), soap);
    plugin->fcopy = copyWatch;
    plugin->fdelete = deleteWatch;
    return plugin->data ? SOAP_OK : SOAP_EOM;
}

}  // namespace

bool watchTransfers(struct soap* soap, const TimeLimits& limits) {
    soap->connect_timeout = libraryTimeout(limits.connect);
    soap->recv_timeout = libraryTimeout(limits.silence);
    soap->send_timeout = libraryTimeout(limits.silence);
    TimeLimits copy = limits;
    if (soap_register_plugin_arg(soap, createWatch, &copy) != SOAP_OK) return false;
    soap->fopen = openWatched;
    soap->frecv = receiveWatched;
    return true;
}

}  // namespace WebService
