// The update information as the service (or anyone between it and the
// player) may send it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "update/updater.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::enterScratchFolder();
    Fuzz::useSessionsWithoutTls();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Update::Updater updater;
    Fuzz::refuseConnections(&updater.soap);
    updater.readUpdateInfo(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
