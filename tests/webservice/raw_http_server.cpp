/*
 * Serves a test's canned HTTP answers from a background thread on a loopback port and records what
 * the client sent. The constructor binds the port, seeds one empty 200 answer and starts serve(),
 * which polls, accepts one connection at a time and passes it to handle(). handle() reads the
 * request, records it and sends the front answer, keeping the last answer queued so that it
 * repeats. The mutex guards the answer queue and the record, which the test thread and the server
 * thread share, and stopping_ lets the destructor end the loop.
 */
#include "webservice/raw_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "support/http_request.h"
#include "support/loopback_socket.h"

RawHttpServer::RawHttpServer(int port) {
    const int fd = bindLoopback(port, 16);
    if (fd < 0) return;
    listenFd_ = fd;
    port_ = port;
    // Until answerWith is called, every connection gets this answer: a 200 with no response
    // element.
    answers_.push_back(response(""));
    thread_ = std::thread([this] { serve(); });
}

RawHttpServer::~RawHttpServer() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    // The thread is joined before the socket is closed, so serve() never polls a closed
    // descriptor.
    if (listenFd_ >= 0) close(listenFd_);
}

std::string RawHttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void RawHttpServer::answerWith(std::string response) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.clear();
    answers_.push_back(std::move(response));
}

void RawHttpServer::thenAnswerWith(std::string response) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_.push_back(std::move(response));
}

std::vector<std::string> RawHttpServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::string RawHttpServer::response(const std::string& body, const std::string& status) {
    return "HTTP/1.1 " + status + "\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// Polls so that the destructor can stop it within a moment; serves one
// connection at a time, which is all the client under test opens.
void RawHttpServer::serve() {
    while (!stopping_) {
        pollfd waiting{listenFd_, POLLIN, 0};
        if (poll(&waiting, 1, 20) <= 0) continue;
        const int connection = accept(listenFd_, nullptr, nullptr);
        if (connection < 0) continue;
        handle(connection);
        close(connection);
    }
}

void RawHttpServer::handle(int connection) {
    std::string request;
    readHttpRequest(connection, stopping_, request);
    if (stopping_) return;
    std::string answer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
        answer = answers_.front();
        if (answers_.size() > 1) answers_.pop_front();
    }
    size_t sent = 0;
    while (sent < answer.size()) {
        // MSG_NOSIGNAL turns a client that has hung up into an error return, instead of a SIGPIPE
        // that would end the test process.
        const ssize_t put =
            send(connection, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (put <= 0) break;
        sent += static_cast<size_t>(put);
    }
    shutdown(connection, SHUT_WR);
}

RefusingPort::RefusingPort() {
    // Bound, never listening: a connection is refused at once.
    fd_ = bindLoopback(port_, -1);
}

RefusingPort::~RefusingPort() {
    if (fd_ >= 0) close(fd_);
}

std::string RefusingPort::url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/Harrowfield/QuillFasternSessionFacade";
}
