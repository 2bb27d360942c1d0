// Sockets on 127.0.0.1 at ports the system picks, for the servers that tests
// start: nothing a test opens listens beyond this machine.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A socket bound to 127.0.0.1 at `port` (0: any free one), listening when
// `backlog` is not negative. Returns the descriptor and sets `port` to the
// bound port, or returns -1.
inline int bindLoopback(int& port, int backlog) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // A fixed port that an earlier run left in TIME_WAIT is taken again.
    const int yes = 1;
    if (port != 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        (backlog >= 0 && listen(fd, backlog) != 0) ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

// A listening socket on 127.0.0.1 at a free port, which `port` receives.
inline int listenOnLoopback(int& port, int backlog = 16) {
    port = 0;
    return bindLoopback(port, backlog);
}

// A port that was free a moment ago, for a server that binds it itself.
inline int freeLoopbackPort() {
    int port = 0;
    const int fd = bindLoopback(port, -1);
    if (fd < 0) return 0;
    close(fd);
    return port;
}
