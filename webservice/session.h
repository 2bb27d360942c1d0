// Base of every client of the update service: the configuration read from
// Game.dat, the SOAP context (held by value, so sessions live on the heap) and
// whether its TLS client side could be prepared.
//
// A session is created, used and deleted by one task thread; its context is
// never shared. Sessions are never copied.
#pragma once

#include <stdsoap2.h>

#include "files/game_config.h"

namespace WebService {

class Session {
public:
    // Never fails: a failed TLS preparation only leaves sslReady false.
    Session();
    virtual ~Session();

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Process-wide one-time initialisation of the TLS library. Call once at
    // start-up, before any task thread exists.
    static void initialiseTls();

    GameConfig config;
    bool sslReady;
    struct soap soap;
};

}  // namespace WebService
