#include "update/updater.h"

#include "webservice/service.h"

namespace Update {

Updater::Updater() = default;

// The manifest's entries and the texts release themselves; the session then
// ends the SOAP context.
Updater::~Updater() = default;

void Updater::reportError(std::string text) {
    lastReport_ = text;
    // The log is a courtesy to the publisher: its outcome changes nothing here.
    WebService::setLogErrorResponse ignored;
    WebService::setLogError(&soap, config.serverURL.c_str(), config.serverAction.c_str(), idUpdate,
                            config.version, std::move(text), ignored);
}

}  // namespace Update
