/*
 * Serves the update operations over gSOAP, with one master context that binds and accepts, and a
 * copy of it for each accepted connection. open() prepares TLS when a certificate or key is given
 * and binds, and run() then accepts until stop() is called, handing each copy to a detached
 * thread. The number of connections in progress is kept under activeLock_, and both run() and the
 * destructor wait on allEnded_ until it is zero. stop() sets stopping_ and wakes the blocked
 * accept with a connection of its own. throttledSend stands in for the library's send, and
 * answerGet answers plain GET requests.
 */
#include "update_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/command_line.h"
#include "platform/file_system.h"
#include "platform/thread.h"
#include "soapH.h"
#include "webservice/session.h"

namespace {

// A client that stalls mid-request must not hold a thread for ever.
constexpr int kStallSeconds = 30;

// Either file alone counts as https, so prepareTls then fails for the missing one instead of
// serving plain http.
bool https(const UpdateServiceOptions& options) {
    return !options.certificateFile.empty() || !options.keyFile.empty();
}

}  // namespace

struct UpdateServer::Connection {
    UpdateServer* server;
    struct soap* soap;
};

UpdateServer::UpdateServer(UpdateServiceOptions options)
    : options_(std::move(options)), folder_(options_.folder, options_.requestLog) {
    soap_init(&master_);
    soap_set_namespaces(&master_, namespaces);
    master_.bind_flags = SO_REUSEADDR;
    master_.recv_timeout = kStallSeconds;
    master_.send_timeout = kStallSeconds;
    // Copied into every connection's context.
    master_.user = this;
    master_.fget = answerGet;
    // The library's own send is kept so that throttledSend can pass each slice on to it.
    if (options_.throttleBytesPerSecond > 0) {
        librarySend_ = master_.fsend;
        master_.fsend = throttledSend;
    }
}

UpdateServer::~UpdateServer() {
    stop();
    std::unique_lock<std::mutex> lock(activeLock_);
    allEnded_.wait(lock, [this] { return active_ == 0; });
    lock.unlock();
    soap_destroy(&master_);
    soap_end(&master_);
    soap_done(&master_);
}

bool UpdateServer::prepareTls(std::string& error) {
    if (options_.certificateFile.empty() || options_.keyFile.empty()) {
        error = "https needs both a certificate and a key";
        return false;
    }
    if (soap_ssl_server_context(&master_, SOAP_SSL_NO_AUTHENTICATION, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr) != SOAP_OK) {
        error = "TLS cannot be prepared";
        return false;
    }
    // The context made above is given the chain and key through OpenSSL directly, and the pair is
    // checked as matching before any client connects.
    SSL_CTX* context = master_.ctx;
    if (SSL_CTX_use_certificate_chain_file(context, options_.certificateFile.c_str()) != 1) {
        error = "cannot use the certificate " + options_.certificateFile;
        return false;
    }
    if (SSL_CTX_use_PrivateKey_file(context, options_.keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(context) != 1) {
        error = "cannot use the key " + options_.keyFile + " with that certificate";
        return false;
    }
    return true;
}

bool UpdateServer::open(std::string& error) {
    WebService::Session::initialiseTls();
    if (https(options_) && !prepareTls(error)) return false;
    if (!soap_valid_socket(soap_bind(&master_, options_.address.c_str(), options_.port, 64))) {
        error = CommandLine::withReason(
            "cannot listen on " + options_.address + ":" + std::to_string(options_.port),
            master_.errnum);
        return false;
    }
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    // With port 0 the system picks a free port, and it is read back here; port_ stays 0 until this
    // succeeds, which stop() relies on.
    if (getsockname(master_.master, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        error = CommandLine::withReason("cannot read the port bound", errno);
        return false;
    }
    port_ = address.ss_family == AF_INET6
                ? ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port)
                : ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    return true;
}

std::string UpdateServer::url() const {
    const bool v6 = options_.address.find(':') != std::string::npos;
    const std::string host = v6 ? "[" + options_.address + "]" : options_.address;
    return std::string(https(options_) ? "https://" : "http://") + host + ":" +
           std::to_string(port_) + "/Harrowfield/QuillFasternSessionFacade";
}

void UpdateServer::run() {
    while (!stopping_) {
        if (!soap_valid_socket(soap_accept(&master_))) continue;
        // After stop(), the accepted connection is usually stop()'s own wake-up connection, and it
        // is closed unserved.
        if (stopping_) {
            soap_force_closesock(&master_);
            break;
        }
        struct soap* copy = soap_copy(&master_);
        if (!copy) {
            soap_force_closesock(&master_);
            continue;
        }
        // The copy owns the accepted connection from here on.
        master_.socket = SOAP_INVALID_SOCKET;
        auto* connection = new Connection{this, copy};
        {
            std::lock_guard<std::mutex> lock(activeLock_);
            // The count rises before the thread exists, so its decrement in connectionEnded can
            // never come first.
            ++active_;
        }
        if (!Platform::startDetachedThread(serveConnection, connection)) {
            // Without a thread, the connection is served on the accepting thread, which accepts
            // nothing more until it ends.
            serveConnection(connection);
        }
    }
    std::unique_lock<std::mutex> lock(activeLock_);
    allEnded_.wait(lock, [this] { return active_ == 0; });
}

void UpdateServer::serveConnection(void* argument) {
    auto* connection = static_cast<Connection*>(argument);
    struct soap* soap = connection->soap;
    // A client that goes away mid-answer only ends its own connection.
    if (!soap->ctx || soap_ssl_accept(soap) == SOAP_OK) soap_serve(soap);
    soap_destroy(soap);
    soap_end(soap);
    soap_free(soap);
    // The server is read before the connection goes, and connectionEnded comes last, because a
    // count of zero lets the destructor finish.
    UpdateServer* server = connection->server;
    delete connection;
    server->connectionEnded();
}

// Slices of a tenth of a second's worth, each followed by its share of the
// second. A server that is stopping drops the answer instead of finishing it.
int UpdateServer::throttledSend(struct soap* soap, const char* data, size_t length) {
    const auto* server = static_cast<const UpdateServer*>(soap->user);
    const size_t rate = server->options_.throttleBytesPerSecond;
    // A rate of 5000 gives slices of 500 bytes, each followed by a 100 ms sleep; a rate below 10
    // sends one byte at a time, so a rate of 5 sleeps 200 ms per byte.
    const size_t slice = rate >= 10 ? rate / 10 : 1;
    while (length > 0) {
        if (server->stopping_) return SOAP_EOF;
        const size_t now = length < slice ? length : slice;
        const int sent = server->librarySend_(soap, data, now);
        if (sent != SOAP_OK) return sent;
        Platform::sleepMs(static_cast<unsigned>(now * 1000 / rate));
        data += now;
        length -= now;
    }
    return SOAP_OK;
}

// GET /health: "ok" while the service can read its folder, for a load
// balancer's or a supervisor's checks; every other GET is not found.
int UpdateServer::answerGet(struct soap* soap) {
    // A returned HTTP code makes the library send that status instead of a page.
    if (std::strcmp(soap->path, "/health") != 0) return 404;
    const auto* server = static_cast<const UpdateServer*>(soap->user);
    const bool healthy = Platform::pathKind(server->options_.folder) == Platform::PathKind::Folder;
    soap->http_content = "text/plain; charset=utf-8";
    const char* text = healthy ? "ok\n" : "the service folder cannot be read\n";
    // SOAP_FILE + 503 sends status 503 with the content type set above.
    if (soap_response(soap, healthy ? SOAP_FILE : SOAP_FILE + 503) != SOAP_OK ||
        soap_send(soap, text) != SOAP_OK || soap_end_send(soap) != SOAP_OK)
        return soap_closesock(soap);
    return SOAP_OK;
}

void UpdateServer::connectionEnded() {
    std::lock_guard<std::mutex> lock(activeLock_);
    // Only the drop to zero is signalled, since that is the only state the waiters check for.
    if (--active_ == 0) allEnded_.notify_all();
}

void UpdateServer::stop() {
    // exchange lets only the first call act; an unbound server has no accept to wake.
    if (stopping_.exchange(true) || port_ == 0) return;
    // Wakes the accept call with a connection of our own.
    const int wake = socket(AF_INET, SOCK_STREAM, 0);
    if (wake < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port_));
    if (inet_pton(AF_INET, options_.address.c_str(), &address.sin_addr) != 1)
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The result is not checked: reaching the pending accept is all the connection is for.
    connect(wake, reinterpret_cast<sockaddr*>(&address), sizeof address);
    close(wake);
}
