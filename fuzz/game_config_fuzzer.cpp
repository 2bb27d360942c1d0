// Game.dat as the player's disk may hold it: any bytes at all.
#include <cstddef>
#include <cstdint>

#include "files/game_config.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::enterScratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::writeFileOrDie(kGameConfigFile, data, size);
    GameConfig config;
    readGameConfig(config);
    return 0;
}
