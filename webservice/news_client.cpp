// Placeholder until the service client exists: reports that no connection
// could be made, so the window leaves its waiting state.
#include "webservice/news_client.h"

#include "app/notifier.h"
#include "files/game_config.h"

namespace WebService {

NewsClient::NewsClient() { Notifier::instance()->post(MSG_STATUS, "Checking for news"); }

NewsClient::~NewsClient() = default;

void NewsClient::fetchNews() {
    GameConfig config;
    if (!readGameConfig(config)) return;
    Notifier::instance()->post(MSG_CONNECT_FAILED, "");
}

}  // namespace WebService
