// Downloading the package from the web server or CDN that the update
// information names, resuming a download that was cut off.
//
// Such a download's part file has a record beside it, `<package>.part.info`,
// holding the URL and the package's SHA-256: a later cycle takes the part file
// up only when it is for the same URL and the same package. A part file
// without a record is a getUpdate download's and never resumed.
#include "app/notifier.h"
#include "files/entry_path.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "update/engine_support.h"
#include "update/package_record.h"
#include "update/part_file.h"
#include "update/phase_clock.h"
#include "update/progress_text.h"
#include "update/updater.h"
#include "webservice/url_download.h"

namespace Update {

namespace {

constexpr const char* kRecordSuffix = ".info";

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string recordOf(const std::string& part) { return part + kRecordSuffix; }

// What the record holds: the two values that say which package the bytes
// are the start of.
std::string recordText(const std::string& url, const std::string& sha256) {
    return url + "\n" + sha256 + "\n";
}

bool isRegularFile(const std::string& path) {
    return Platform::entryKind(path) == Platform::PathKind::File;
}

// Hands the web server's bytes to the part file and the window's progress.
class UrlPartSink : public WebService::UrlDownloadSink {
public:
    UrlPartSink(PartFile& part, ProgressReporter& progress, uint64_t total)
        : part_(part), progress_(progress), total_(total) {}

    bool start(uint64_t offset) override {
        // A server that ignores Range sends the whole package again.
        if (offset == 0 && part_.received() > 0) return part_.restart();
        return true;
    }

    bool write(const char* data, size_t size) override {
        if (!part_.take(reinterpret_cast<const unsigned char*>(data), size)) return false;
        progress_.onReceived(part_.received(), total_);
        return true;
    }

private:
    PartFile& part_;
    ProgressReporter& progress_;
    const uint64_t total_;
};

}  // namespace

void removeUnrecordedPartFiles() {
    std::vector<std::string> names;
    Platform::listFolder(".", names);
    for (const std::string& name : names) {
        if (endsWith(name, kPartSuffix) && isRegularFile(name) && !isRegularFile(recordOf(name)))
            Platform::removeFile(name);
        // A record whose part file is gone tells of nothing.
        const std::string recordEnd = std::string(kPartSuffix) + kRecordSuffix;
        if (endsWith(name, recordEnd) && isRegularFile(name) &&
            !isRegularFile(name.substr(0, name.size() - std::string(kRecordSuffix).size())))
            Platform::removeFile(name);
    }
}

// Every recorded part file but `keep` belongs to an update that is no longer
// offered.
void removeRecordedPartFilesBut(const std::string& keep) {
    std::vector<std::string> names;
    Platform::listFolder(".", names);
    for (const std::string& name : names) {
        if (!endsWith(name, kPartSuffix) || name == keep || !isRegularFile(recordOf(name)))
            continue;
        Platform::removeFile(name);
        Platform::removeFile(recordOf(name));
    }
}

// Results:
//  kDownloadStored      the package is in place, checked;
//  kDownloadInterrupted the transfer broke off after some bytes: the part file
//                       and its record stay for the next cycle to resume;
//  kDownloadNotWritten  the disk refused the bytes (posted);
//  kDownloadRefused     the server refused, sent nothing, or sent another
//                       package: nothing stays, and getUpdate may be tried.
int Updater::downloadFromUrl() {
    const std::string part = partFileOf(packageName);
    const std::string record = recordOf(part);
    const std::string wanted = recordText(packageUrl, packageSha256);
    removeRecordedPartFilesBut(part);

    PartFile download(packageSize, true);
    std::string held;
    const bool resumable = Platform::readWholeFile(record, held) && held == wanted &&
                           isRegularFile(record) && download.resume(part);
    if (!resumable) {
        Platform::removeFile(part);
        if (!Platform::writeFileAtomically(record, wanted) || !download.create(part)) {
            Platform::removeFile(record);
            post(MSG_ERROR);
            return kDownloadNotWritten;
        }
    }

    UrlPartSink sink(download, progress_, packageSize);
    long status = 0;
    const uint64_t resumeFrom = download.received();
    WebService::UrlDownloadResult fetched;
    {
        PhaseTimer timer(Phase::Download);
        fetched = resumeFrom == packageSize
                      ? WebService::UrlDownloadResult::Complete
                      : WebService::downloadUrl(packageUrl, resumeFrom, packageSize, sink, status);
    }
    using WebService::UrlDownloadResult;
    if (fetched == UrlDownloadResult::SinkStopped && download.notWritten()) {
        download.finish();
        Platform::removeFile(part);
        Platform::removeFile(record);
        post(MSG_ERROR);
        return kDownloadNotWritten;
    }
    const bool cutOff =
        (fetched == UrlDownloadResult::ConnectFailed || fetched == UrlDownloadResult::Short) &&
        download.received() > resumeFrom;
    if (cutOff && download.finish()) return kDownloadInterrupted;
    if (fetched == UrlDownloadResult::Complete) {
        progress_.announce(downloadProgressText(download.received(), download.received()));
        // Recorded first: from its rename on, the package is the update's to
        // delete.
        if (download.received() == packageSize && download.crc() == packageCrc &&
            download.sha256() == packageSha256 && download.finish() &&
            recordStoredPackage(packageName) &&
            Platform::renameFile(part, toLocalPath(packageName)) == Platform::Renaming::Renamed) {
            Platform::removeFile(record);
            return kDownloadStored;
        }
        reportError("Package from its URL different from update info");
    } else {
        reportError("Package URL failed: HTTP status " + std::to_string(status));
    }
    download.finish();
    Platform::removeFile(part);
    Platform::removeFile(record);
    return kDownloadRefused;
}

}  // namespace Update
