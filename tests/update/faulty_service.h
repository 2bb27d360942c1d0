// A misbehaving update service for tests: a proxy on 127.0.0.1 in front of
// the real local service that passes every exchange through unchanged except
// the answers to one operation, which it damages in a chosen way. Serves one
// connection at a time (the launcher opens one at a time); stops, closing
// whatever it holds, when destroyed.
#pragma once

#include <atomic>
#include <string>
#include <thread>

enum class ServiceFault {
    CloseInThePackage,  // half the answer, then the connection is reset
    ShortOfItsLength,   // three quarters of what the head announced, then an orderly close
    NotHttp,            // bytes that are no HTTP answer at all
    NotSoap,            // HTTP 200 with an HTML page
    SoapFault,          // HTTP 500 with a SOAP Fault
    HugeLength,         // the real answer under a head announcing 444444444444 bytes
    Silence,            // not a byte until the caller hangs up or the test's patience ends
    Trickle,            // the real answer, 20 bytes every 100 ms, while the caller listens
};

class FaultyService {
public:
    // In front of the service listening on 127.0.0.1:`servicePort`, damaging
    // every answer to the operation whose request element is `operation`
    // ("getUpdate", "isUpdateAvailable"). A silent connection is held until
    // the caller closes it, at most `silenceMs`; tests shorten the caller's
    // time limits well below that.
    FaultyService(int servicePort, std::string operation, ServiceFault fault, int silenceMs);
    ~FaultyService();

    FaultyService(const FaultyService&) = delete;
    FaultyService& operator=(const FaultyService&) = delete;

    bool listening() const { return listenFd_ >= 0; }
    std::string url() const;

    // How many answers it has damaged so far.
    int damaged() const { return damaged_; }

private:
    void serve();
    void handle(int client);
    bool readRequest(int client, std::string& request);
    void answerDamaged(int client, const std::string& request);

    const int servicePort_;
    const std::string requestElement_;
    const ServiceFault fault_;
    const int silenceMs_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> damaged_{0};
    std::thread thread_;
};
