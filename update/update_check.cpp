// Asking the service for an update, and the download.
#include <zlib.h>

#include <vector>

#include "app/notifier.h"
#include "files/entry_path.h"
#include "files/game_config.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "update/engine_support.h"
#include "update/full_update.h"
#include "update/package_record.h"
#include "update/part_file.h"
#include "update/pauses.h"
#include "update/phase_clock.h"
#include "update/progress_text.h"
#include "update/signature.h"
#include "update/updater.h"
#include "webservice/service.h"
#include "webservice/service_status.h"

namespace Update {

namespace {

// An answer refused without a report of its own.
const char* const kUnreadableOffer = "Update information unreadable";
const char* const kVersionNotNewer = "Update version not newer than installed";
const char* const kPackageNameNotPlain = "Update package name not a plain file name";
const char* const kPackageNameTaken = "Update package name already used in the installation";

constexpr uint64_t kMegabyte = 1024 * 1024;
// Room left beside what an update writes: 5% of it, and 16 MB.
constexpr uint64_t kSpareMegabytes = 16;
constexpr uint64_t kSparePercent = 5;

}  // namespace

std::string partFileOf(const std::string& packageName) {
    return toLocalPath(packageName) + kPartSuffix;
}

uint64_t Updater::installedSize() const {
    uint64_t total = 0;
    for (const auto& entry : manifest)
        if (entry->isFile) total += entry->size;
    return total;
}

bool Updater::enoughDiskSpaceFor(uint64_t bytes) {
    const uint64_t needed = bytes + bytes / 100 * kSparePercent + kSpareMegabytes * kMegabyte;
    uint64_t free = 0;
    // A file system that cannot tell is tried as it is: a full disk still
    // shows as a failed write.
    if (!Platform::freeSpace(".", free) || free >= needed) return true;
    const std::string text =
        "Not enough disk space: " + std::to_string((needed + kMegabyte - 1) / kMegabyte) +
        " MB needed, " + std::to_string(free / kMegabyte) + " MB free";
    post(MSG_ERROR, text);
    reportError(text);
    return false;
}

// The package is stored under its own name and deleted at the end of the
// cycle: a name that is Game.dat or a file of the update itself would destroy
// that file. Compared as the file system of a Windows installation would.
bool Updater::packageWouldReplaceInstalledData() const {
    const std::string package = lowerCase(toLocalPath(packageName));
    if (package == lowerCase(kGameConfigFile)) return true;
    for (const auto& entry : manifest) {
        if (lowerCase(toLocalPath(entry->name)) == package) return true;
    }
    return false;
}

// An older or equal version would take the installation back, or install
// the same update again and again (a publishing slip that offers an update to
// the version it installs); signed, it may be an old update replayed. Asking
// again cannot change the answer.
bool Updater::offersNewerVersion() {
    if (newVersion > config.version) return true;
    reportError(kVersionNotNewer);
    refusal_ = kVersionNotNewer;
    offerNotNewer_ = true;
    return false;
}

// The package file is deleted at the end of the cycle: its name must be one
// that nothing else in the installation has, or the deletion would take a
// player's file, a folder's link target or the game itself.
bool Updater::packageNameIsFree() {
    if (!isPlainFileName(packageName)) {
        reportError(kPackageNameNotPlain);
        return false;
    }
    bool taken = packageWouldReplaceInstalledData() || isPackageRecordName(packageName) ||
                 lowerCase(packageName) == lowerCase(Platform::temporaryFileOf(kGameConfigFile)) ||
                 Platform::entryKind(packageName) != Platform::PathKind::Missing;
    // Compared as the file system of a Windows installation would.
    std::vector<std::string> names;
    Platform::listFolder(".", names);
    for (const std::string& name : names) {
        if (lowerCase(name) == lowerCase(packageName)) taken = true;
    }
    if (taken) reportError(kPackageNameTaken);
    return !taken;
}

int Updater::checkForUpdate(CheckMode mode) {
    lastReport_.clear();
    offerNotNewer_ = false;
    configurationRead_ = readGameConfig(config);
    if (!configurationRead_) return kNoUpdate;

    WebService::isUpdateAvailableResponse answer;
    bool answered = false;
    bool accepted = false;
    {
        PhaseTimer timer(Phase::Check);
        answered = sslReady &&
                   WebService::isUpdateAvailable(
                       &soap, config.serverURL.c_str(), config.serverAction.c_str(), config.gameId,
                       WebService::kPlatformName, config.version, answer) == WebService::kServiceOk;
        if (answered && !answer.result.empty()) {
            // Signed, nothing of the answer is read before its signature
            // holds, and what is read is the text that was verified.
            std::string information = answer.result;
            const bool verified = !isSigned() || verifyUpdateInfo(information);
            accepted = verified && readUpdateInfo(information) == kUpdateInfoRead &&
                       (!isSigned() || madeForThisGame()) && offersNewerVersion() &&
                       (!isSigned() || madeForInstalledVersion());
        }
    }
    if (!answered) {
        post(MSG_CONNECT_FAILED);
        return kCheckFailed;
    }
    if (answer.result.empty()) return kNoUpdate;
    if (accepted) return kUpdateAvailable;
    if (mode == CheckMode::Quiet) {
        // Nobody asked for this update: refusing it must not take the game
        // away from the player, so the window only hears why.
        post(MSG_OFFER_REFUSED, lastReport_.empty() ? kUnreadableOffer : lastReport_);
    } else {
        post(MSG_ERROR, refusal_);
    }
    return kCheckFailed;
}

bool Updater::downloadMatchesUpdateInfo(PartFile& part) {
    PhaseTimer timer(Phase::Verification);
    if (part.received() != packageSize) {
        reportError("Update size different from update info");
        return false;
    }
    if (part.crc() != packageCrc) {
        reportError("Update crc different from update info");
        return false;
    }
    // Size and CRC-32 only catch accidents: anyone who can answer in the
    // service's place can match them.
    return !isSigned() || checkPackageSha256(part.sha256());
}

int Updater::downloadUpdate() {
    if (idUpdate == 0 || manifest.empty() || !sslReady) return kDownloadRefused;
    if (!packageNameIsFree()) return kDownloadRefused;
    if (!enoughDiskSpaceFor(packageSize + installedSize())) return kDownloadNoDiskSpace;

    // A web server or CDN first; the service itself when that fails before
    // any of the package arrived.
    if (!packageUrl.empty()) {
        const int fromUrl = downloadFromUrl();
        if (fromUrl == kDownloadStored) {
            post(MSG_DOWNLOAD_DONE);
            pause(Pause::AfterNotice);
            return kDownloadStored;
        }
        if (fromUrl == kDownloadInterrupted) post(MSG_CONNECT_FAILED);
        if (fromUrl != kDownloadRefused) return fromUrl;
    }

    // A part file that a crash left is this cycle's to replace; a link in its
    // place is removed, not followed.
    const std::string part = partFileOf(packageName);
    Platform::removeFile(part);
    Platform::removeFile(part + ".info");
    PartFile download(packageSize, isSigned());
    if (!download.create(part)) {
        post(MSG_ERROR);
        return kDownloadNotWritten;
    }

    // The library would fix the socket's receive buffer at its own buffer's
    // size, which turns off the system's tuning of the TCP window: a large
    // package would then arrive at a fraction of the connection's speed.
    soap.rcvbuf = 0;
    WebService::getUpdateResponse package;
    int status = WebService::kServiceOk;
    {
        PhaseTimer timer(Phase::Download);
        status = WebService::getUpdate(&soap, config.serverURL.c_str(), config.serverAction.c_str(),
                                       idUpdate, package, packageSize, &progress_, &download);
    }
    const int result = storeDownload(download, status, part);
    if (result != kDownloadStored) {
        Platform::removeFile(part);
        return result;
    }
    post(MSG_DOWNLOAD_DONE);
    pause(Pause::AfterNotice);
    return kDownloadStored;
}

int Updater::storeDownload(PartFile& download, int status, const std::string& part) {
    if (download.tooLong()) {
        reportError("Update size different from update info");
        return kDownloadRefused;
    }
    if (download.notWritten()) {
        post(MSG_ERROR);
        return kDownloadNotWritten;
    }
    if (status != WebService::kServiceOk) {
        post(MSG_CONNECT_FAILED);
        return status;
    }
    progress_.announce(downloadProgressText(download.received(), download.received()));
    if (!downloadMatchesUpdateInfo(download)) return kDownloadRefused;
    bool stored = false;
    {
        PhaseTimer timer(Phase::Download);
        // Recorded first: from its rename on, the package is the update's to
        // delete, even after a crash.
        stored =
            download.finish() && recordStoredPackage(packageName) &&
            Platform::renameFile(part, toLocalPath(packageName)) == Platform::Renaming::Renamed;
    }
    if (!stored) {
        post(MSG_ERROR);
        return kDownloadNotWritten;
    }
    return kDownloadStored;
}

}  // namespace Update
