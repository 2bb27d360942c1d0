/*
 * Runs one news request on its task thread, creating and deleting the client there.
 */
#include "app/tasks.h"
#include "webservice/news_client.h"

void newsTask(void*) {
    auto* client = new WebService::NewsClient();
    client->fetchNews();
    delete client;
}
