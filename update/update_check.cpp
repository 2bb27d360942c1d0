// Asking the service for an update, the quiet check task, and the download.
#include <zlib.h>

#include "app/notifier.h"
#include "app/tasks.h"
#include "files/entry_path.h"
#include "files/game_config.h"
#include "platform/files.h"
#include "update/full_update.h"
#include "update/pauses.h"
#include "update/phase_clock.h"
#include "update/progress_text.h"
#include "update/updater.h"
#include "webservice/service.h"
#include "webservice/service_status.h"

namespace Update {

namespace {

void post(int code, const std::string& text = "") { Notifier::instance()->post(code, text); }

// An answer refused without a report of its own.
const char* const kUnreadableOffer = "Update information unreadable";

// zlib's crc32 takes 32-bit lengths on some platforms; packages are not
// limited to that.
uint32_t crcOf(const unsigned char* bytes, size_t size) {
    return static_cast<uint32_t>(crc32_z(0L, bytes, size));
}

std::string lowerCase(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace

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

int Updater::checkForUpdate(CheckMode mode) {
    lastReport_.clear();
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
                       (!isSigned() ||
                        (madeForThisGame() && offersNewerVersion() && madeForInstalledVersion()));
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

bool Updater::downloadMatchesUpdateInfo(const unsigned char* bytes, size_t size) {
    PhaseTimer timer(Phase::Verification);
    // The size is checked first: a package of the wrong size is not worth a
    // pass over its bytes.
    if (size != packageSize) {
        reportError("Update size different from update info");
        return false;
    }
    if (crcOf(bytes, size) != packageCrc) {
        reportError("Update crc different from update info");
        return false;
    }
    // Size and CRC-32 only catch accidents: anyone who can answer in the
    // service's place can match them.
    if (isSigned() && !checkPackageSha256(bytes, size)) return false;
    return !packageName.empty() && !packageWouldReplaceInstalledData();
}

void Updater::releaseServiceMemory() {
    soap_destroy(&soap);
    soap_end(&soap);
}

int Updater::downloadUpdate() {
    if (idUpdate == 0 || manifest.empty() || !sslReady) return kDownloadRefused;

    // The library would fix the socket's receive buffer at its own buffer's
    // size, which turns off the system's tuning of the TCP window: a large
    // package would then arrive at a fraction of the connection's speed.
    soap.rcvbuf = 0;
    WebService::getUpdateResponse package;
    int status = WebService::kServiceOk;
    {
        PhaseTimer timer(Phase::Download);
        status = WebService::getUpdate(&soap, config.serverURL.c_str(), config.serverAction.c_str(),
                                       idUpdate, package, packageSize, &progress_);
    }
    if (status != WebService::kServiceOk) {
        post(MSG_CONNECT_FAILED);
        return status;
    }
    progress_.announce(downloadProgressText(package.size, package.size));
    if (!downloadMatchesUpdateInfo(package.bytes, package.size)) return kDownloadRefused;

    bool written = false;
    {
        PhaseTimer timer(Phase::Download);
        written = Platform::writeWholeFile(toLocalPath(packageName), package.bytes, package.size);
    }
    // The package is on disk: its copy in memory, the largest thing this
    // cycle holds, goes now rather than when the cycle ends.
    releaseServiceMemory();
    if (!written) {
        post(MSG_ERROR);
        return kDownloadNotWritten;
    }
    post(MSG_DOWNLOAD_DONE);
    pause(Pause::AfterNotice);
    return kDownloadStored;
}

}  // namespace Update

void updateCheckTask(void*) {
    // The player may start the game from this window: an installation that
    // a crash left half done is put back first.
    Update::recoverUnlessUpdating();
    auto* updater = new Update::Updater();
    if (updater->checkForUpdate(Update::CheckMode::Quiet) == Update::kUpdateAvailable)
        Update::post(MSG_UPDATE_AVAILABLE);
    delete updater;
}
