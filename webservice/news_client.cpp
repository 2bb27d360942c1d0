/*
 * Runs one news request: construction posts a status message, then fetchNews reads the game
 * configuration, checks that TLS is ready, calls getNews and posts either the news text or a
 * connection failure.
 */
#include "webservice/news_client.h"

#include "app/notifier.h"
#include "webservice/service.h"
#include "webservice/service_status.h"

namespace WebService {

NewsClient::NewsClient() { Notifier::instance()->post(MSG_STATUS, "Checking for news"); }

NewsClient::~NewsClient() = default;

void NewsClient::fetchNews() {
    if (!readGameConfig(config)) return;
    if (!sslReady) {
        Notifier::instance()->post(MSG_CONNECT_FAILED, "");
        return;
    }
    getNewsResponse response;
    const int status = getNews(&soap, config.serverURL.c_str(), config.serverAction.c_str(),
                               config.gameId, kPlatformName, config.version, response);
    // After a failure the response may hold a default or partly read text, so it is never posted.
    if (status != kServiceOk) {
        Notifier::instance()->post(MSG_CONNECT_FAILED, "");
        return;
    }
    // Up to the first NUL byte, and otherwise untouched.
    Notifier::instance()->post(MSG_NEWS, response.result.c_str());
}

}  // namespace WebService
