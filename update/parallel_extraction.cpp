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

struct Job {
    EntryExtraction outcome = EntryExtraction::Extracted;
    std::string diagnostics;
    bool done = false;
};

class Pool {
public:
    Pool(const PackageFile& package, const std::vector<std::string>& names)
        : package_(package), names_(names), jobs_(names.size()) {}

    // Worker threads' loop: the next file handed out, until there is none.
    void work() {
        unzFile archive = package_.openArchive();
        PackageIndex index;
        for (;;) {
            size_t i = 0;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] { return taken_ < handedOut_ || closed_; });
                if (taken_ == handedOut_) break;
                i = taken_++;
            }
            Job result = extract(archive, index, names_[i]);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                jobs_[i] = std::move(result);
                jobs_[i].done = true;
                ++finished_;
            }
            changed_.notify_all();
        }
        if (archive != nullptr) unzClose(archive);
    }

    // Hands out file i when fewer than `limit` files are under way.
    bool tryHandOut(size_t i, size_t limit) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (handedOut_ - finished_ >= limit) return false;
            handedOut_ = i + 1;
        }
        changed_.notify_all();
        return true;
    }

    // Waits for file i; false when it failed. Prints its lines either way.
    bool report(size_t i, EntryExtraction& outcome) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return jobs_[i].done; });
        std::fputs(jobs_[i].diagnostics.c_str(), stdout);
        outcome = jobs_[i].outcome;
        return outcome == EntryExtraction::Extracted;
    }

    // No more files: the workers end once those under way are done.
    void close() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closed_ = true;
        }
        changed_.notify_all();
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
    size_t handedOut_ = 0;
    size_t taken_ = 0;
    size_t finished_ = 0;
    bool closed_ = false;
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
    size_t handedOut = 0;
    size_t reported = 0;
    if (!names.empty()) announce(0);
    while (reported < names.size()) {
        if (handedOut < names.size() && pool.tryHandOut(handedOut, workers)) {
            ++handedOut;
            continue;
        }
        // Every worker is busy, or every file handed out: the next file in
        // order is under way.
        if (!pool.report(reported, run.outcome)) {
            run.failedAt = reported;
            break;
        }
        if (++reported < names.size()) announce(reported);
    }
    pool.close();
    for (std::thread& thread : threads) thread.join();
    return run;
}

}  // namespace Update
