// The update information as the service (or anyone between it and the
// player) may send it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "update/updater.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::enterScratchFolder();
    WebService::Session::initialiseTls();
    // Each input gets a fresh updater; no TLS context is needed for that.
    WebService::Session::setTlsPreparationFailsForTesting(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Update::Updater updater;
    Fuzz::refuseConnections(&updater.soap);
    updater.readUpdateInfo(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
