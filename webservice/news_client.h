// One news request: a service session that asks the update service for the
// news of this game, version and platform and posts the answer.
#pragma once

#include "webservice/session.h"

namespace WebService {

class NewsClient : public Session {
public:
    // Prepares the session and posts MSG_STATUS "Checking for news".
    NewsClient();
    ~NewsClient() override;

    // Called once, on the news task's thread. Reads Game.dat (which posts
    // the version caption or its own error; on error nothing more is
    // posted), then posts MSG_NEWS with the news text exactly as received
    // (possibly empty), or MSG_CONNECT_FAILED with an empty text when TLS
    // could not be prepared or the call failed.
    void fetchNews();
};

}  // namespace WebService
