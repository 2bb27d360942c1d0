// A bare HTTP listener on 127.0.0.1 for tests of the service client: it
// records every request byte for byte and answers each with a canned
// response, then closes the connection. Stops when destroyed.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class RawHttpServer {
public:
    // Listens on 127.0.0.1:`port` (0: a free port). Check listening().
    explicit RawHttpServer(int port = 0);
    ~RawHttpServer();

    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    bool listening() const { return listenFd_ >= 0; }
    int port() const { return port_; }

    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(const std::string& path = "/Harrowfield/QuillFasternSessionFacade") const;

    // The answers, one per connection in order; the last one repeats.
    void answerWith(std::string response);
    void thenAnswerWith(std::string response);

    // Every request received so far, head and body, in order.
    std::vector<std::string> requests() const;

    // A whole HTTP/1.1 response with the given status line and body.
    static std::string response(const std::string& body, const std::string& status = "200 OK");

private:
    void serve();
    void handle(int connection);

    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::deque<std::string> answers_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

// A port on 127.0.0.1 that is held (bound) but not listening: connections to
// it are refused for as long as this object lives, and no other program can
// take the port meanwhile.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    std::string url() const;

private:
    int fd_ = -1;
    int port_ = 0;
};
