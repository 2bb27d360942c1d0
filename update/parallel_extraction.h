// The package's files inflated and written on a small fixed pool of threads,
// each with its own minizip handle on the one open package, while the
// calling thread posts progress and reports each file's diagnostic lines in
// the order of the files, as one thread extracting them one by one would.
//
// Used by the update cycle's thread only; the workers live for one call.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "update/package_file.h"

namespace Update {

// How many threads extract side by side: the machine's cores, at most
// four. Tests set it (1: one by one on the calling thread); 0 restores the
// default.
size_t extractionWorkers();
void setExtractionWorkersForTesting(size_t workers);

enum class EntryExtraction {
    Extracted,
    NotInPackage,  // "file ... not found in the zipfile"
    Failed,
};

struct ExtractionRun {
    EntryExtraction outcome = EntryExtraction::Extracted;
    size_t failedAt = 0;  // the index in `names` of the first failure
};

// Extracts `names` (written under these names, found in the package ignoring
// letter case) with `workers` threads. `announce(i)` runs on the calling
// thread when file i is next in order: at the start for the first, after the
// one before it was extracted for every other, as one by one. The workers
// may run a few dozen files ahead of the one reported. Stops at the first
// failure in order; files taken already finish (the rollback covers every
// file of the update), and their lines are not printed.
ExtractionRun extractInParallel(const PackageFile& package, const std::vector<std::string>& names,
                                size_t workers, const std::function<void(size_t)>& announce);

}  // namespace Update
