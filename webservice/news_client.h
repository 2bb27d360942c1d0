#pragma once

namespace WebService {

// One news request: posts "Checking for news" when constructed; fetchNews reads
// Game.dat, asks the service and posts MSG_NEWS or MSG_CONNECT_FAILED.
class NewsClient {
public:
    NewsClient();
    virtual ~NewsClient();

    void fetchNews();
};

}  // namespace WebService
