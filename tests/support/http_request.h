// Reading one HTTP request on the test side of a connection: the head, and as
// much body as its Content-Length announces.
#pragma once

#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdlib>
#include <string>

// Reads from the connected socket into `request`, polling every `pollMs` so
// that `stopping` ends the wait. True when the whole request arrived; false
// when the peer closed first or `stopping` was set (`request` then holds what
// came).
inline bool readHttpRequest(int connection, const std::atomic<bool>& stopping, std::string& request,
                            int pollMs = 20) {
    char buffer[65536];
    size_t bodyStart = std::string::npos;
    size_t wanted = 0;
    while (!stopping) {
        pollfd waiting{connection, POLLIN, 0};
        if (poll(&waiting, 1, pollMs) <= 0) continue;
        const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0) return false;
        request.append(buffer, static_cast<size_t>(got));
        if (bodyStart == std::string::npos) {
            const size_t end = request.find("\r\n\r\n");
            if (end == std::string::npos) continue;
            bodyStart = end + 4;
            const size_t field = request.find("Content-Length: ");
            if (field != std::string::npos && field < end)
                wanted = std::strtoul(request.c_str() + field + 16, nullptr, 10);
        }
        if (request.size() >= bodyStart + wanted) return true;
    }
    return false;
}
