// bench-installation: writes a synthetic game installation for the update
// benchmark. The layout (folders, names, sizes, kind of content) depends only
// on the total size and the file count, so two variants of the same layout are
// an old and a new version in which every file changed.
//
//   bench-installation --out DIR --size-mb N --files N --variant K
//
// Half of the bytes are text-like and compress well, half are random and do
// not compress; sizes spread over three decades, in nested folders.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char kUsage[] =
    "usage: bench-installation --out DIR --size-mb N --files N --variant K\n"
    "Writes N MiB in N files below DIR; variants of one size and count share\n"
    "names and sizes and differ in every file's content.\n";

// splitmix64: small, fast and the same everywhere.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // The top 53 bits of next() divided by 2^53, so the result lies in [0, 1) and never reaches 1.
    double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }

private:
    uint64_t state_;
};

struct Planned {
    std::string path;
    uint64_t size;
    bool compressible;
};

// Names and sizes come from a generator seeded by the file count alone, so every variant of one
// size and count gets the same layout.
std::vector<Planned> plan(uint64_t totalBytes, int files) {
    Random random(0x5EED0000ull + static_cast<uint64_t>(files));
    std::vector<double> weights(files);
    double sum = 0;
    for (double& weight : weights) {
        // Log-uniform weights: each of the three decades gets about a third of the files.
        weight = std::exp(random.unit() * std::log(1000.0));  // 1 to 1000
        sum += weight;
    }
    std::vector<Planned> planned(files);
    uint64_t assigned = 0;
    for (int i = 0; i < files; ++i) {
        // Each share is rounded down; a 1 MiB total with weights 1 and 3 gives 262144 and 786432
        // bytes.
        planned[i].size = static_cast<uint64_t>(static_cast<double>(totalBytes) * weights[i] / sum);
        assigned += planned[i].size;
        char path[128];
        // Area and zone are drawn for every file even when the zone is unused, so each file
        // consumes the same number of draws.
        const unsigned area = static_cast<unsigned>(random.next() % 12);
        const unsigned zone = static_cast<unsigned>(random.next() % 6);
        // A third of the files one level higher up.
        if (random.next() % 3 == 0) {
            std::snprintf(path, sizeof path, "data/area%02u/file%05d", area, i);
        } else {
            std::snprintf(path, sizeof path, "data/area%02u/zone%u/file%05d", area, zone, i);
        }
        planned[i].path = path;
    }
    // The rounding losses go to the first file so the sizes add up to the total exactly; this
    // happens before sorting, so that file is ranked by its final size.
    planned[0].size += totalBytes - assigned;

    // Alternating kinds down the sizes splits the bytes about evenly.
    std::vector<int> bySize(files);
    for (int i = 0; i < files; ++i) bySize[i] = i;
    std::sort(bySize.begin(), bySize.end(),
              [&](int a, int b) { return planned[a].size > planned[b].size; });
    // Kinds alternate down the descending sizes, largest first as text; the kind also picks the
    // .txt or .bin ending.
    for (int rank = 0; rank < files; ++rank) {
        Planned& file = planned[bySize[rank]];
        file.compressible = rank % 2 == 0;
        file.path += file.compressible ? ".txt" : ".bin";
    }
    return planned;
}

const char* const kWords[] = {
    "harbour", "lantern", "quest", "island",  "tide",   "keeper", "map",    "north",
    "south",   "storm",   "gull",  "rope",    "anchor", "sail",   "cove",   "reef",
    "the",     "a",       "of",    "to",      "and",    "in",     "with",   "under",
    "light",   "house",   "old",   "new",     "stone",  "path",   "bridge", "tower",
    "fish",    "net",     "boat",  "captain", "crew",   "gold",   "coin",   "chest",
    "wind",    "fog",     "bell",  "shore",   "cliff",  "cave",   "shell",  "pearl",
    "east",    "west",    "dawn",  "dusk",    "night",  "day",    "song",   "tale",
    "market",  "inn",     "smith", "baker",   "guard",  "gate",   "well",   "mill",
};
constexpr unsigned kWordCount = sizeof kWords / sizeof kWords[0];

// Each 64-bit draw gives up to eight words from six-bit slices of its low 48 bits; the value from
// bit 48 + w upward, modulo 11, chooses a newline about once in eleven, else a space. The last
// word is cut to fit.
void fillText(Random& random, std::string& block, size_t size) {
    block.clear();
    while (block.size() < size) {
        const uint64_t bits = random.next();
        for (int w = 0; w < 8 && block.size() < size; ++w) {
            // With 64 words, a six-bit slice indexes the table directly.
            block += kWords[(bits >> (w * 6)) % kWordCount];
            block += (bits >> (48 + w)) % 11 == 0 ? '\n' : ' ';
        }
    }
    block.resize(size);
}

void fillRandom(Random& random, std::string& block, size_t size) {
    // Fills whole eight-byte draws, little-endian, then trims: a 13-byte block takes two draws and
    // keeps 13 bytes.
    block.resize((size + 7) / 8 * 8);
    for (size_t i = 0; i < block.size(); i += 8) {
        const uint64_t value = random.next();
        for (int b = 0; b < 8; ++b) block[i + b] = static_cast<char>(value >> (8 * b));
    }
    block.resize(size);
}

// Writes blocks of at most 1 MiB; a zero-size file is created empty. False when opening, any block
// or closing fails.
bool write(const fs::path& path, const Planned& file, Random& random) {
    fs::create_directories(path.parent_path());
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    constexpr size_t kBlock = 1 << 20;
    std::string block;
    bool ok = true;
    for (uint64_t left = file.size; left > 0 && ok;) {
        const size_t size = static_cast<size_t>(std::min<uint64_t>(left, kBlock));
        if (file.compressible) {
            fillText(random, block, size);
        } else {
            fillRandom(random, block, size);
        }
        ok = std::fwrite(block.data(), 1, size, out) == size;
        left -= size;
    }
    return std::fclose(out) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    std::string out;
    long sizeMb = -1, files = -1, variant = -1;
    // Options are read in pairs; an unknown option and its value are skipped, and a repeated
    // option keeps its last value.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--out")
            out = argv[i + 1];
        else if (option == "--size-mb")
            sizeMb = std::atol(argv[i + 1]);
        else if (option == "--files")
            files = std::atol(argv[i + 1]);
        else if (option == "--variant")
            variant = std::atol(argv[i + 1]);
    }
    // An even argc means arguments that cannot form whole pairs; a non-numeric value reads as 0
    // and fails the range checks.
    if (argc % 2 == 0 || out.empty() || sizeMb < 1 || files < 1 || variant < 0) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const uint64_t total = static_cast<uint64_t>(sizeMb) << 20;
    // One content generator runs through all files in plan order, so a file's bytes depend on the
    // variant and on every earlier file.
    Random contents(0xC0FFEE00ull * static_cast<uint64_t>(variant + 1));
    for (const Planned& file : plan(total, static_cast<int>(files))) {
        if (!write(fs::path(out) / file.path, file, contents)) {
            std::fprintf(stderr, "bench-installation: cannot write %s\n", file.path.c_str());
            return 1;
        }
    }
    return 0;
}
