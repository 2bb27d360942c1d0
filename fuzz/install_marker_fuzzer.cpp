// The marker that an interrupted installation leaves in its backup folder, as
// a damaged disk or anyone with access to the folder may leave it: whatever
// it says, putting the installation right must never touch a file outside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/files.h"
#include "update/interrupted_update.h"

namespace {

namespace fs = std::filesystem;

const std::string kVictim = "outside/victim.txt";

void put(const std::string& path, const std::string& text) {
    Fuzz::writeFileOrDie(path, reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

// A small installation at version 1.0 with an update's backup folder, and a
// file beside it.
void layOut() {
    fs::current_path(Fuzz::scratchFolder());
    fs::remove_all("installation");
    fs::remove_all("outside");
    fs::create_directories("installation/Backup_v1.100000/data");
    fs::create_directories("installation/data");
    fs::create_directories("outside");
    put(kVictim, "not the launcher's");
    put("installation/Game.dat", "<game><version>1.0</version></game>");
    put("installation/readme.txt", "new readme");
    put("installation/data/a.txt", "new a");
    put("installation/Backup_v1.100000/readme.txt", "old readme");
    put("installation/Backup_v1.100000/data/a.txt", "old a");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::enterScratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    layOut();
    fs::current_path("installation");
    Fuzz::writeFileOrDie("Backup_v1.100000/installing.marker", data, size);
    Update::recoverInterruptedUpdates();
    fs::current_path(Fuzz::scratchFolder());
    std::string victim;
    if (!Platform::readWholeFile(kVictim, victim) || victim != "not the launcher's") std::abort();
    return 0;
}
