#include "webservice/wire_progress.h"

namespace WebService {

namespace {

// One per thread: a service call runs start to end on its caller's thread,
// and calls of different threads each have their own.
thread_local ReceiveProgress* current = nullptr;
thread_local PackageSink* currentSink = nullptr;

}  // namespace

ReceiveProgressScope::ReceiveProgressScope(ReceiveProgress* progress) : previous_(current) {
    current = progress;
}

ReceiveProgressScope::~ReceiveProgressScope() { current = previous_; }

ReceiveProgress* currentReceiveProgress() { return current; }

PackageSinkScope::PackageSinkScope(PackageSink* sink) : previous_(currentSink) {
    currentSink = sink;
}

PackageSinkScope::~PackageSinkScope() { currentSink = previous_; }

PackageSink* currentPackageSink() { return currentSink; }

}  // namespace WebService
