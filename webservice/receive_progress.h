// How far the package has arrived while getUpdate reads it, for a caller that
// shows a long download as it goes.
#pragma once

#include <cstdint>

namespace WebService {

class ReceiveProgress {
public:
    virtual ~ReceiveProgress() = default;

    // Called on the thread that called getUpdate, from inside that call,
    // each time another stretch of the package has been decoded (every
    // kReceiveProgressStep bytes). `received`: the package bytes decoded so
    // far. `expected`: the package size that the announced HTTP length allows
    // for (base64 carries three bytes in four characters), a little above the
    // true size because of the envelope around it; 0 when the service
    // announced no length. Must not call into the same session.
    virtual void onReceived(uint64_t received, uint64_t expected) = 0;
};

// Small enough that a slow link still reports every few seconds, large enough
// that a fast one does not spend its time reporting.
constexpr uint64_t kReceiveProgressStep = 64 * 1024;

}  // namespace WebService
