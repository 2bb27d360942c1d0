#include "update/parallel_extraction.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "files/package_extraction.h"
#include "update/package_index.h"

namespace Update {

namespace {

constexpr size_t kMaxWorkers = 4;

std::atomic<size_t> workersForTesting{0};

// How far the workers may run ahead of the file being reported: far enough
// that a large file next in order leaves no worker idle, near enough that a
// failure stops the extraction soon after it.
constexpr size_t kLookAhead = 32;

struct Job {
    EntryExtraction outcome = EntryExtraction::Extracted;
    std::string diagnostics;
    bool done = false;
};

class Pool {
public:
    Pool(const PackageFile& package, const std::vector<std::string>& names)
        : package_(package), names_(names), jobs_(names.size()) {}

    // Worker threads' loop: each takes the next file in order itself, while
    // it lies within the look-ahead, until there is none or a file failed.
    void work() {
        unzFile archive = package_.openArchive();
        PackageIndex index;
        for (;;) {
            size_t i = 0;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] {
                    return stopped_ || next_ == names_.size() || next_ < reported_ + kLookAhead;
                });
                if (stopped_ || next_ == names_.size()) break;
                i = next_++;
            }
            Job result = extract(archive, index, names_[i]);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                jobs_[i] = std::move(result);
                jobs_[i].done = true;
            }
            changed_.notify_all();
        }
        if (archive != nullptr) unzClose(archive);
    }

    // Waits for file i; false when it failed, which stops the workers.
    // Prints its lines either way.
    bool report(size_t i, EntryExtraction& outcome) {
        bool extracted = false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return jobs_[i].done; });
            std::fputs(jobs_[i].diagnostics.c_str(), stdout);
            outcome = jobs_[i].outcome;
            extracted = outcome == EntryExtraction::Extracted;
            if (extracted)
                reported_ = i + 1;
            else
                stopped_ = true;
        }
        changed_.notify_all();
        return extracted;
    }

private:
    static Job extract(unzFile archive, PackageIndex& index, const std::string& name) {
        Job job;
        if (archive == nullptr || index.locate(archive, name) != UNZ_OK) {
            job.diagnostics = "file " + name + " not found in the zipfile\n";
            job.outcome = EntryExtraction::NotInPackage;
        } else if (extractCurrentEntryAs(archive, name, &job.diagnostics) != kExtractionOk) {
            job.outcome = EntryExtraction::Failed;
        }
        return job;
    }

    const PackageFile& package_;
    const std::vector<std::string>& names_;
    std::vector<Job> jobs_;
    std::mutex mutex_;
    std::condition_variable changed_;
    size_t next_ = 0;      // the next file a worker takes
    size_t reported_ = 0;  // files reported, all extracted
    bool stopped_ = false;
};

}  // namespace

size_t extractionWorkers() {
    const size_t set = workersForTesting.load();
    if (set > 0) return set;
    const size_t cores = std::thread::hardware_concurrency();
    if (cores == 0) return 1;
    return cores < kMaxWorkers ? cores : kMaxWorkers;
}

void setExtractionWorkersForTesting(size_t workers) { workersForTesting.store(workers); }

ExtractionRun extractInParallel(const PackageFile& package, const std::vector<std::string>& names,
                                size_t workers, const std::function<void(size_t)>& announce) {
    Pool pool(package, names);
    std::vector<std::thread> threads;
    for (size_t w = 0; w < workers; ++w) threads.emplace_back([&pool] { pool.work(); });

    ExtractionRun run;
    for (size_t i = 0; i < names.size(); ++i) {
        announce(i);
        if (!pool.report(i, run.outcome)) {
            run.failedAt = i;
            break;
        }
    }
    for (std::thread& thread : threads) thread.join();
    return run;
}

}  // namespace Update
