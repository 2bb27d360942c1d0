// The time limits of every service call: a service that accepts and never
// answers, one that trickles its answer, and one whose connection is never
// accepted are given up on; an answer that keeps the pace, however slow,
// arrives whole. The limits are shortened here through the test seam.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/tasks.h"
#include "support/http_request.h"
#include "support/loopback_socket.h"
#include "support/recording_listener.h"
#include "support/temp_folder.h"
#include "webservice/raw_http_server.h"
#include "webservice/service.h"
#include "webservice/service_status.h"
#include "webservice/service_test_support.h"
#include "webservice/time_limits.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using Entry = RecordingListener::Entry;

const WebService::TimeLimits kShortLimits{milliseconds(300), milliseconds(1000), milliseconds(1000),
                                          1024};

// Far longer than any shortened limit, far shorter than the network's own
// patience: a call that ends before it was ended by its limits.
constexpr auto kGivenUpWithin = std::chrono::seconds(10);

std::string urlOf(int port) {
    return "http://127.0.0.1:" + std::to_string(port) + "/Harrowfield/QuillFasternSessionFacade";
}

// Answers every request with `answer`, `pieceBytes` at a time every
// `pieceMs`, for as long as the caller listens; with pieceBytes 0 it says
// nothing until the caller hangs up.
class PacedServer {
public:
    PacedServer(std::string answer, size_t pieceBytes, int pieceMs)
        : answer_(std::move(answer)), pieceBytes_(pieceBytes), pieceMs_(pieceMs) {
        listenFd_ = listenOnLoopback(port_);
        if (listenFd_ >= 0) thread_ = std::thread([this] { serve(); });
    }
    ~PacedServer() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
        if (listenFd_ >= 0) close(listenFd_);
    }

    bool listening() const { return listenFd_ >= 0; }
    std::string url() const { return urlOf(port_); }

private:
    void serve() {
        while (!stopping_) {
            pollfd waiting{listenFd_, POLLIN, 0};
            if (poll(&waiting, 1, 20) <= 0) continue;
            const int client = accept(listenFd_, nullptr, nullptr);
            if (client < 0) continue;
            std::string request;
            if (readHttpRequest(client, stopping_, request)) answer(client);
            close(client);
        }
    }

    void answer(int client) {
        for (size_t at = 0; !stopping_ && (pieceBytes_ == 0 || at < answer_.size());
             at += pieceBytes_) {
            if (pieceBytes_ > 0) {
                const std::string piece = answer_.substr(at, pieceBytes_);
                if (send(client, piece.data(), piece.size(), MSG_NOSIGNAL) <= 0) return;
            }
            if (hungUp(client)) return;
        }
    }

    bool hungUp(int client) const {
        pollfd peer{client, POLLIN, 0};
        if (poll(&peer, 1, pieceMs_) <= 0) return false;
        char byte;
        return recv(client, &byte, 1, MSG_DONTWAIT) <= 0;
    }

    const std::string answer_;
    const size_t pieceBytes_;
    const int pieceMs_;
    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

std::string newsAnswer(const std::string& news) {
    return RawHttpServer::response(
        soapAnswer("<ns1:getNewsResponse><result>" + news + "</result></ns1:getNewsResponse>"));
}

class TimeLimitTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        WebService::setTimeLimitsForTesting(kShortLimits);
    }
    void TearDown() override {
        WebService::resetTimeLimitsForTesting();
        TempFolderTest::TearDown();
    }

    // One news call through a session made now; the time it took.
    static int askForNews(const std::string& url, std::string& news, Clock::duration& took) {
        auto session = newSession();
        WebService::getNewsResponse response;
        const auto start = Clock::now();
        const int status =
            WebService::getNews(&session->soap, url.c_str(), "act", "7", "Windows", 1.0f, response);
        took = Clock::now() - start;
        news = response.result;
        return status;
    }
};

TEST_F(TimeLimitTest, SilentServiceEndsTheNewsRequestAsAFailedConnection) {
    PacedServer silent(newsAnswer("never sent"), 0, 20);
    ASSERT_TRUE(silent.listening());
    writeFile("Game.dat",
              "<gameId>7</gameId><gameIdCode>c</gameIdCode><gameName>Demo Game</gameName>"
              "<version>1.5</version><serverURL>" +
                  silent.url() + "</serverURL><serverAction>act</serverAction>");
    RecordingListener recorder;
    const auto start = Clock::now();
    newsTask(nullptr);
    EXPECT_LT(Clock::now() - start, kGivenUpWithin);
    EXPECT_EQ(recorder.messages(), (std::vector<Entry>{{MSG_STATUS, "Checking for news"},
                                                       {MSG_VERSION_TEXT, "Demo Game v. 1.5"},
                                                       {MSG_CONNECT_FAILED, ""}}));
}

TEST_F(TimeLimitTest, TrickleBelowTheLeastSpeedFailsTheCall) {
    // 200 bytes a second where the shortened limit asks for 1 KiB.
    PacedServer trickling(newsAnswer(std::string(5000, 'n')), 20, 100);
    ASSERT_TRUE(trickling.listening());
    std::string news;
    Clock::duration took;
    EXPECT_NE(askForNews(trickling.url(), news, took), WebService::kServiceOk);
    EXPECT_LT(took, kGivenUpWithin);
}

TEST_F(TimeLimitTest, SlowAnswerThatKeepsThePaceArrivesWhole) {
    // 3 KB a second for about two seconds: twice the window, never below it.
    const std::string text(6000, 'n');
    PacedServer slow(newsAnswer(text), 300, 100);
    ASSERT_TRUE(slow.listening());
    std::string news;
    Clock::duration took;
    EXPECT_EQ(askForNews(slow.url(), news, took), WebService::kServiceOk);
    EXPECT_EQ(news, text);
}

TEST_F(TimeLimitTest, ConnectionNeverAcceptedIsGivenUp) {
    // A listener that never accepts, its queue filled by one connection: the
    // system drops further connection requests instead of refusing them, so
    // only the connect limit ends the wait.
    int port = 0;
    const int listener = listenOnLoopback(port, 0);
    ASSERT_GE(listener, 0);
    std::vector<int> fillers;
    for (int i = 0; i < 2; ++i) {
        const int filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        fillers.push_back(filler);
    }
    std::this_thread::sleep_for(milliseconds(100));

    std::string news;
    Clock::duration took;
    EXPECT_NE(askForNews(urlOf(port), news, took), WebService::kServiceOk);
    EXPECT_LT(took, kGivenUpWithin);

    for (const int filler : fillers) close(filler);
    close(listener);
}

}  // namespace
