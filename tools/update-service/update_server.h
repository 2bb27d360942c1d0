// The local update service: answers the launcher's four operations from a
// folder (see service_folder.h), each connection on a thread of its own.
#pragma once

#include <stdsoap2.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "service_folder.h"

struct UpdateServiceOptions {
    std::string folder = ".";
    std::string address = "127.0.0.1";
    int port = 8080;              // 0: any free port (see UpdateServer::port)
    std::string certificateFile;  // both set: https
    std::string keyFile;
    std::string requestLog;  // empty: none; "-": standard output
    // Answers go out at about this many bytes per second, so that a client's
    // progress can be watched (tests, demos); 0: as fast as the link allows.
    size_t throttleBytesPerSecond = 0;
};

class UpdateServer {
public:
    explicit UpdateServer(UpdateServiceOptions options);
    // Stops serving and waits for the connections in progress.
    ~UpdateServer();

    UpdateServer(const UpdateServer&) = delete;
    UpdateServer& operator=(const UpdateServer&) = delete;

    // Prepares TLS (for https) and binds the address. False, with `error`
    // saying why, when it cannot. Makes broken connections errors rather
    // than signals for the whole process.
    bool open(std::string& error);

    // The port bound by open(), and the service's address for a client.
    int port() const { return port_; }
    std::string url() const;

    // Serves until stop() is called; call after a successful open(), on one
    // thread. Returns once the connections in progress have been answered.
    void run();

    // From any thread: ends run().
    void stop();

    // What the operations answer from; they find the server as their
    // context's user data.
    ServiceFolder& folder() { return folder_; }

private:
    struct Connection;
    static void serveConnection(void* connection);
    static int throttledSend(struct soap* soap, const char* data, size_t length);
    static int answerGet(struct soap* soap);
    void connectionEnded();
    bool prepareTls(std::string& error);

    const UpdateServiceOptions options_;
    ServiceFolder folder_;
    struct soap master_;
    int (*librarySend_)(struct soap*, const char*, size_t) = nullptr;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::mutex activeLock_;
    std::condition_variable allEnded_;
    int active_ = 0;  // connections being served
};
