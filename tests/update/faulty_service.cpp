/*
 * Puts a proxy on a loopback port that serves one connection at a time on a background thread,
 * polling the listening socket every kPollMs so that the destructor's stop flag is noticed
 * quickly. A request whose text lacks the chosen operation's element is passed to the real service
 * and the whole answer relayed back. A matching request is counted and answered by answerDamaged,
 * which mostly starts from the real answer and spoils it in the way the constructor's fault names.
 * Each answer ends with a half-close, except the reset case, which returns early so that serve's
 * close aborts the connection.
 */
#include "faulty_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "support/http_request.h"
#include "support/loopback_socket.h"

namespace {

// Bounds how long the serve loop, the request read and the silence wait take to notice stopping_.
constexpr int kPollMs = 20;

void sendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL keeps a caller that has hung up from raising SIGPIPE in the test process;
        // at the first failed or empty send the rest is dropped.
        const ssize_t put = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (put <= 0) return;
        sent += static_cast<size_t>(put);
    }
}

// The real service's answer to `request`: everything it sends until it
// closes (it never keeps a connection open).
std::string askService(int port, const std::string& request) {
    // Gives an empty answer when the socket or the connection cannot be made.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return {};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    std::string answer;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        sendAll(fd, request);
        char buffer[65536];
        // Reads until the service closes or recv fails, so the answer is complete only because the
        // service closes each connection.
        for (ssize_t got; (got = recv(fd, buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    return answer;
}

std::string httpAnswer(const std::string& status, const std::string& type,
                       const std::string& body) {
    return "HTTP/1.1 " + status + "\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
           body;
}

const char* const kFaultEnvelope =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<env:Envelope xmlns:env=\"http://schemas.xmlsoap.org/soap/envelope/\"><env:Body><env:Fault>"
    "<faultcode>env:Server</faultcode><faultstring>update store unavailable</faultstring>"
    "</env:Fault></env:Body></env:Envelope>";

// Whether the peer has closed its side, waiting up to `ms` for it.
bool peerHungUp(int fd, int ms) {
    pollfd peer{fd, POLLIN, 0};
    if (poll(&peer, 1, ms) <= 0) return false;
    char byte;
    // A readable socket whose read gives nothing or fails means the peer closed or broke the
    // connection; if the peer sent data instead, that one byte is consumed and the peer counts as
    // still there.
    return recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

// A reset instead of an orderly close: the peer sees the connection break.
void resetConnection(int fd) {
    // A zero linger time makes the later close in serve send a reset rather than an orderly end.
    const linger abort{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
}

}  // namespace

FaultyService::FaultyService(int servicePort, std::string operation, ServiceFault fault,
                             int silenceMs)
    : servicePort_(servicePort),
      requestElement_("<kestrelon1:" + operation + ">"),
      fault_(fault),
      silenceMs_(silenceMs) {
    listenFd_ = listenOnLoopback(port_);
    // The thread starts only if the listening socket opened; otherwise listening() is false and
    // nothing answers.
    if (listenFd_ >= 0) thread_ = std::thread([this] { serve(); });
}

FaultyService::~FaultyService() {
    // The serve loop sees the flag within one poll interval, and the waits inside answerDamaged
    // check it too, so join does not wait out a long silence.
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    if (listenFd_ >= 0) close(listenFd_);
}

std::string FaultyService::url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/Harrowfield/QuillFasternSessionFacade";
}

void FaultyService::serve() {
    while (!stopping_) {
        pollfd waiting{listenFd_, POLLIN, 0};
        if (poll(&waiting, 1, kPollMs) <= 0) continue;
        const int client = accept(listenFd_, nullptr, nullptr);
        if (client < 0) continue;
        handle(client);
        close(client);
    }
}

// The request head, and as much body as its Content-Length announces.
bool FaultyService::readRequest(int client, std::string& request) {
    return readHttpRequest(client, stopping_, request, kPollMs);
}

void FaultyService::handle(int client) {
    std::string request;
    if (!readRequest(client, request)) return;
    if (request.find(requestElement_) == std::string::npos) {
        // Other operations go through unchanged, and the half-close marks the end of the relayed
        // answer.
        sendAll(client, askService(servicePort_, request));
        shutdown(client, SHUT_WR);
        return;
    }
    // Counted when the request is matched, before any damaged byte is sent.
    ++damaged_;
    answerDamaged(client, request);
}

void FaultyService::answerDamaged(int client, const std::string& request) {
    switch (fault_) {
        case ServiceFault::NotHttp: {
            static const char garbage[] = "SSH-2.0-OpenSSH_9.2\r\n\x00\x17\x9c\xff garbage";
            sendAll(client, std::string(garbage, sizeof garbage - 1));
            break;
        }
        case ServiceFault::NotSoap:
            sendAll(
                client,
                httpAnswer("200 OK", "text/html",
                           "<html><body><h1>Service temporarily unavailable</h1></body></html>"));
            break;
        case ServiceFault::SoapFault:
            sendAll(client, httpAnswer("500 Internal Server Error", "text/xml; charset=utf-8",
                                       kFaultEnvelope));
            break;
        case ServiceFault::Silence: {
            const auto until =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(silenceMs_);
            // Sends nothing until the deadline, the stop flag or the caller hanging up, whichever
            // comes first.
            while (!stopping_ && std::chrono::steady_clock::now() < until)
                if (peerHungUp(client, kPollMs)) break;
            break;
        }
        case ServiceFault::Trickle: {
            constexpr size_t kTrickleBytes = 20;
            constexpr int kTrickleMs = 100;
            const std::string answer = askService(servicePort_, request);
            for (size_t at = 0; at < answer.size() && !stopping_; at += kTrickleBytes) {
                const std::string piece = answer.substr(at, kTrickleBytes);
                if (send(client, piece.data(), piece.size(), MSG_NOSIGNAL) <= 0) break;
                // The 100 ms gap between pieces doubles as the check for a hang-up, so the trickle
                // stops once the caller gives up.
                if (peerHungUp(client, kTrickleMs)) break;
            }
            break;
        }
        case ServiceFault::CloseInThePackage:
        case ServiceFault::ShortOfItsLength:
        case ServiceFault::HugeLength: {
            const std::string answer = askService(servicePort_, request);
            const size_t bodyStart = answer.find("\r\n\r\n") + 4;
            std::string head = answer.substr(0, bodyStart);
            const std::string body = answer.substr(bodyStart);
            if (fault_ == ServiceFault::HugeLength) {
                const size_t field = head.find("Content-Length: ");
                if (field != std::string::npos) {
                    // 16 is the length of "Content-Length: "; the value up to the end of its line
                    // is replaced, while the body stays as long as before.
                    const size_t value = field + 16;
                    head.replace(value, head.find("\r\n", value) - value, "444444444444");
                }
                sendAll(client, head + body);
            } else if (fault_ == ServiceFault::CloseInThePackage) {
                // With a 1000-byte body, 500 bytes are sent, then the connection is reset.
                sendAll(client, head + body.substr(0, body.size() / 2));
                resetConnection(client);
                return;
            } else {
                // With a 1000-byte body, 750 bytes are sent, then the half-close below ends the
                // answer.
                sendAll(client, head + body.substr(0, body.size() * 3 / 4));
            }
            break;
        }
    }
    shutdown(client, SHUT_WR);
}
