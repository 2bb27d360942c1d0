// Carries getUpdate's progress observer to the base64 reader. The reader is
// called by generated code whose signatures have no room for it, so the
// observer travels beside the call, on the calling thread, for as long as the
// call runs. Internal to the service client.
#pragma once

#include "webservice/package_sink.h"
#include "webservice/receive_progress.h"

namespace WebService {

// Makes `progress` (may be null) the observer of what this thread reads
// until the scope ends; the previous one is restored then.
class ReceiveProgressScope {
public:
    explicit ReceiveProgressScope(ReceiveProgress* progress);
    ~ReceiveProgressScope();

    ReceiveProgressScope(const ReceiveProgressScope&) = delete;
    ReceiveProgressScope& operator=(const ReceiveProgressScope&) = delete;

private:
    ReceiveProgress* previous_;
};

// The observer of this thread's current call; null when there is none (every
// call but a getUpdate given one, and every server-side read).
ReceiveProgress* currentReceiveProgress();

// Makes `sink` (may be null) the receiver of the package bytes that this
// thread decodes until the scope ends; the previous one is restored then.
class PackageSinkScope {
public:
    explicit PackageSinkScope(PackageSink* sink);
    ~PackageSinkScope();

    PackageSinkScope(const PackageSinkScope&) = delete;
    PackageSinkScope& operator=(const PackageSinkScope&) = delete;

private:
    PackageSink* previous_;
};

// The sink of this thread's current call; null: the bytes go to memory.
PackageSink* currentPackageSink();

}  // namespace WebService
