#include "webservice/session.h"

#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <atomic>
#include <mutex>

#include "platform/network.h"
#include "webservice/transfer_watch.h"

namespace WebService {

namespace {

std::atomic<bool> tlsPreparationFails{false};

// Server authentication required, and nothing else: no client key, no
// password, no CA file or folder of our own (OpenSSL's default locations are
// used), no random seed file. The library checks the certificate's chain
// and that it names the endpoint's host.
bool prepareTls(struct soap* soap) {
    if (tlsPreparationFails.load()) return false;
    return soap_ssl_client_context(soap, SOAP_SSL_REQUIRE_SERVER_AUTHENTICATION, nullptr, nullptr,
                                   nullptr, nullptr, nullptr) == SOAP_OK;
}

}  // namespace

Session::Session() : config(), sslReady(false) {
    // The library's defaults (HTTP/1.1 without keep-alive, no proxy, 8-bit
    // strings), the service's namespace table, and time limits: a service
    // that stalls or trickles must not hold a task, and the installation's
    // lock with it, for ever.
    soap_init(&soap);
    soap_set_namespaces(&soap, namespaces);
    watchTransfers(&soap, timeLimits());
    sslReady = prepareTls(&soap);
}

Session::~Session() {
    // Managed objects first (the package buffer among them), then the rest of
    // the context's memory, the connection and the TLS context.
    soap_destroy(&soap);
    soap_end(&soap);
    soap_done(&soap);
}

void Session::initialiseTls() {
    static std::once_flag once;
    std::call_once(once, [] {
        Platform::ignoreBrokenConnectionSignals();
        // Task threads are never awaited: one may still be inside the TLS
        // library while the process ends, so the library must not tear its
        // global state down at exit underneath it.
        OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
        OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr);
        soap_ssl_init();
    });
}

void Session::setTlsPreparationFailsForTesting(bool fails) { tlsPreparationFails.store(fails); }

}  // namespace WebService
