// Base of every client of the update service: the configuration read from
// Game.dat, the SOAP context (held by value, so sessions live on the heap) and
// whether its TLS client side could be prepared.
//
// A session is created, used and deleted by one task thread; its context is
// never shared. Sessions are never copied. The session owns everything its
// context allocated (result texts, package bytes) until it is deleted.
#pragma once

#include <stdsoap2.h>

#include "files/game_config.h"

namespace WebService {

class Session {
public:
    // Never fails: a failed TLS preparation only leaves sslReady false.
    // Every call of the session keeps to the time limits in force now
    // (webservice/time_limits.h); one that runs into them fails like a call
    // to a service that is down.
    // https connections then require a server certificate that verifies
    // against OpenSSL's default locations (SSL_CERT_FILE / SSL_CERT_DIR
    // honoured) and names the endpoint's host.
    Session();
    virtual ~Session();

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Process-wide one-time set-up of what every session relies on: the TLS
    // library's initialisation, and a peer that closes a connection while we
    // write reported as a failed call instead of ending the process. Call
    // once at start-up, before any task thread exists; further calls do
    // nothing.
    static void initialiseTls();

    // Test seam: while set, sessions constructed afterwards behave as if
    // their TLS preparation had failed (sslReady false). Nothing in the
    // product calls this.
    static void setTlsPreparationFailsForTesting(bool fails);

    GameConfig config;
    bool sslReady;
    struct soap soap;
};

}  // namespace WebService
