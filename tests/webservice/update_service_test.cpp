// The local update service: what it serves from its folder, and that it
// keeps serving with several clients and with clients that walk away.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>

#include "support/temp_folder.h"
#include "webservice/local_service.h"
#include "webservice/service.h"
#include "webservice/service_status.h"
#include "webservice/service_test_support.h"

namespace {

using namespace WebService;

// Fills count bytes from a generator seeded with a fixed 11, so every call with the same count
// yields the same bytes in every run. Each 32-bit output is cut to its low 8 bits.
std::string randomBytes(size_t count) {
    std::mt19937 generator(11);
    std::string bytes(count, '\0');
    for (char& byte : bytes) byte = static_cast<char>(generator());
    return bytes;
}

// A getUpdate request as a client would send it, for raw connections.
std::string rawPackageRequest(int idUpdate) {
    // The envelope is written by hand with the service namespace, so that a test can send it in
    // pieces or in full over a raw socket. The idUpdate goes in the Integer_1 element.
    const std::string body =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SOAP-ENV:Envelope"
        " xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:kestrelon1=\"" +
        std::string(LAUNCHER_SERVICE_NAMESPACE) +
        "\"><SOAP-ENV:Body><kestrelon1:getUpdate><Integer_1>" + std::to_string(idUpdate) +
        "</Integer_1></kestrelon1:getUpdate></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    // Content-Length is counted from the body, so a service that waits for that many bytes waits
    // for all of it. Connection: close asks the service to end the connection after its answer,
    // and that end is what stops the readers' recv loops.
    return "POST /x HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml; charset=utf-8\r\n"
           "Content-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\nSOAPAction: \"\"\r\n\r\n" + body;
}

// A blocking connection to the loopback port. Returns -1 when the socket cannot be made or the
// connect fails; in the second case the socket is closed first.
int connectTo(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

class UpdateServiceTest : public TempFolderTest {
protected:
    // Sets up the service folder as the tests expect it: news.html, an update offered to clients
    // of version 1.5 that points at idUpdate 4, and the package of update 4. The request log is
    // kept outside the service folder.
    void SetUp() override {
        TempFolderTest::SetUp();
        // The text carries a non-ASCII byte, an entity and a CRLF ending, and ServesTheNewsFile
        // expects all of them back unchanged.
        writeFile("service/news.html", "<p>Caf\xE9 &amp; news</p>\r\n");
        writeFile("service/updates/1.5.txt", "<idUpdate>4</idUpdate><version>2</version>");
        writeFile("service/packages/4.zip", package);
        UpdateServiceOptions options;
        options.folder = folder() + "/service";
        options.requestLog = folder() + "/requests.log";
        service = std::make_unique<LocalService>(options);
        // An ASSERT in SetUp ends the test before its body runs when the service could not open;
        // error() says why.
        ASSERT_TRUE(service->opened()) << service->error();
    }

    void TearDown() override {
        // Stops the service before TempFolderTest removes the folder it serves from.
        service.reset();
        TempFolderTest::TearDown();
    }

    // Each call makes a new session, so several threads can call this at once. It asks as game7 at
    // version 1.5, and these are the values the request-log test expects in the log line.
    std::string news() {
        auto session = newSession();
        getNewsResponse response;
        EXPECT_EQ(getNews(&session->soap, service->url().c_str(), "", "game7", kPlatformName, 1.5f,
                          response),
                  kServiceOk);
        return response.result;
    }

    // 100,000 bytes, made when the fixture is constructed and so before SetUp writes them to
    // packages/4.zip.
    const std::string package = randomBytes(100 * 1000);
    std::unique_ptr<LocalService> service;
};

TEST_F(UpdateServiceTest, ServesTheNewsFile) { EXPECT_EQ(news(), "<p>Caf\xE9 &amp; news</p>\r\n"); }

// news.html as people write it: in UTF-8 (with or without a byte-order
// mark), or in Latin-1. Either way the launcher reads the characters meant.
struct NewsFileCase {
    const char* name;
    std::string file;
    std::string received;  // by the launcher's client, as Latin-1
};
// Lets gtest print a case by its name instead of its bytes in test names and failure messages.
void PrintTo(const NewsFileCase& c, std::ostream* os) { *os << c.name; }

// Inherits the running service of UpdateServiceTest; each case rewrites news.html before asking.
class NewsFileTest : public UpdateServiceTest, public testing::WithParamInterface<NewsFileCase> {};

TEST_P(NewsFileTest, ArrivesAsWritten) {
    // Replaces the file written by SetUp while the service is running, so the expectation also
    // shows that the service reads the file for each request.
    writeFile("service/news.html", GetParam().file);
    EXPECT_EQ(news(), GetParam().received);
}

// Each instance is named by the case's name field, so names must be unique and valid in an
// identifier. In the four Utf8 cases the text arrives converted, with a character beyond Latin-1
// as '?'. In Latin1 and MostlyUtf8ButNot, received equals file, so those bytes pass unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, NewsFileTest,
    testing::Values(NewsFileCase{"Utf8",
                                 "<p>Gr\xC3\xBC\xC3\x9F"
                                 "e aus K\xC3\xB6ln</p>",
                                 "<p>Gr\xFC\xDF"
                                 "e aus K\xF6ln</p>"},
                    NewsFileCase{"Utf8WithByteOrderMark", "\xEF\xBB\xBFK\xC3\xB6ln", "K\xF6ln"},
                    NewsFileCase{"Utf8Typographic",
                                 "1.1 \xE2\x80\x93 \xE2\x80\x9Cthe harbour\xE2\x80\x9D\xE2\x80\xA6",
                                 "1.1 - \"the harbour\"..."},
                    NewsFileCase{"Utf8BeyondLatin1", "\xE4\xB8\xAD!", "?!"},
                    NewsFileCase{"Latin1", "K\xF6ln \xA9 2026", "K\xF6ln \xA9 2026"},
                    // One stray byte makes the whole file Latin-1.
                    NewsFileCase{"MostlyUtf8ButNot", "K\xC3\xB6ln \xE9", "K\xC3\xB6ln \xE9"}),
    [](const testing::TestParamInfo<NewsFileCase>& info) { return std::string(info.param.name); });

// A plain HTTP GET of `path` on a connection of its own; the whole answer.
std::string httpGet(int port, const std::string& path) {
    // Each GET uses a connection of its own. An empty string stands for a failed connect or a
    // short send.
    const int fd = connectTo(port);
    if (fd < 0) return std::string();
    const std::string request =
        "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    // A send that writes fewer bytes than the request counts as a failure; the rest is not sent.
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
        close(fd);
        return std::string();
    }
    std::string answer;
    char block[4096];
    // Reads until recv returns 0, when the service closes as Connection: close asks, or an error.
    // The result holds both headers and body.
    for (ssize_t got; (got = recv(fd, block, sizeof block, 0)) > 0;) answer.append(block, got);
    close(fd);
    return answer;
}

// The health answer for supervisors and load balancers.
TEST_F(UpdateServiceTest, HealthAnswersWhileTheFolderCanBeRead) {
    const std::string healthy = httpGet(service->port(), "/health");
    // rfind with a start of 0 can only match at the beginning, so this checks the status line.
    EXPECT_EQ(healthy.rfind("HTTP/1.1 200", 0), 0u) << healthy;
    // The body must end with a line that reads ok.
    EXPECT_EQ(healthy.substr(healthy.size() - 4), "\nok\n") << healthy;

    const std::string other = httpGet(service->port(), "/news.html");
    // Only /health is answered over GET; the folder's files are not served this way.
    EXPECT_EQ(other.rfind("HTTP/1.1 404", 0), 0u) << other;

    // With the served folder gone, the health answer turns to 503. Moving the folder back shows
    // that news is answered again without a restart.
    std::filesystem::rename("service", "moved");
    const std::string unhealthy = httpGet(service->port(), "/health");
    EXPECT_EQ(unhealthy.rfind("HTTP/1.1 503", 0), 0u) << unhealthy;
    std::filesystem::rename("moved", "service");
    EXPECT_EQ(news(), "<p>Caf\xE9 &amp; news</p>\r\n");
}

TEST_F(UpdateServiceTest, MissingNewsFileIsNoNews) {
    // A missing file is not a failure: news() still expects kServiceOk, and the result is empty.
    std::remove("service/news.html");
    EXPECT_EQ(news(), "");
}

TEST_F(UpdateServiceTest, OffersTheUpdateOfTheClientsVersionOnly) {
    auto session = newSession();
    isUpdateAvailableResponse offered;
    ASSERT_EQ(isUpdateAvailable(&session->soap, service->url().c_str(), "", "game7", kPlatformName,
                                1.5f, offered),
              kServiceOk);
    // The answer is the content of updates/1.5.txt as it stands.
    EXPECT_EQ(offered.result, "<idUpdate>4</idUpdate><version>2</version>");
    // After the update the client sends its new version: the chain ends.
    isUpdateAvailableResponse after;
    // Version 2.0 has no update file in the folder, so the result is empty but the call still
    // succeeds.
    ASSERT_EQ(isUpdateAvailable(&session->soap, service->url().c_str(), "", "game7", kPlatformName,
                                2.0f, after),
              kServiceOk);
    EXPECT_EQ(after.result, "");
}

TEST_F(UpdateServiceTest, SendsThePackageOfTheUpdateId) {
    auto session = newSession();
    getUpdateResponse response;
    ASSERT_EQ(getUpdate(&session->soap, service->url().c_str(), "", 4, response, package.size()),
              kServiceOk);
    // Compared inside EXPECT_TRUE so that a failure does not print 100,000 binary bytes, as
    // EXPECT_EQ would.
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(response.bytes), response.size) ==
                package);
}

TEST_F(UpdateServiceTest, UnknownUpdateIdFails) {
    auto session = newSession();
    getUpdateResponse response;
    // There is no packages/5.zip, so the call fails and leaves no bytes in the response.
    EXPECT_NE(getUpdate(&session->soap, service->url().c_str(), "", 5, response, package.size()),
              kServiceOk);
    EXPECT_EQ(response.size, 0u);
}

TEST_F(UpdateServiceTest, AppendsEveryErrorReport) {
    auto session = newSession();
    setLogErrorResponse response;
    ASSERT_EQ(setLogError(&session->soap, service->url().c_str(), "", 4, 1.5f,
                          "app.exe not found in zipfile", response),
              kServiceOk);
    EXPECT_TRUE(response.result);
    ASSERT_EQ(
        setLogError(&session->soap, service->url().c_str(), "", 4, 1.5f, "two\nlines\t!", response),
        kServiceOk);
    // The log has one line per report: id, version and message separated by tabs. A newline or tab
    // in the message is written as a backslash escape, so each report stays on one line. This file
    // is in the service folder, not beside the request log.
    EXPECT_EQ(readFile("service/errors.log"),
              "4\t1.5\tapp.exe not found in zipfile\n4\t1.5\ttwo\\nlines\\t!\n");
}

TEST_F(UpdateServiceTest, LogsEveryRequestWithItsValues) {
    news();
    auto session = newSession();
    getUpdateResponse response;
    getUpdate(&session->soap, service->url().c_str(), "", 4, response, package.size());
    // The log has one tab-separated line per request, in call order. getNews logs game, platform
    // and version; getUpdate logs only its id.
    EXPECT_EQ(readFile("requests.log"), "getNews\tgame7\tWindows\t1.5\ngetUpdate\t4\n");
}

// A client that has sent only half its request holds one connection; the
// service answers others meanwhile.
TEST_F(UpdateServiceTest, AnswersSeveralClientsAtOnce) {
    // Sending half of a complete getUpdate request leaves the service waiting on this connection
    // for the rest.
    const std::string request = rawPackageRequest(4);
    const int slow = connectTo(service->port());
    ASSERT_GE(slow, 0);
    ASSERT_GT(send(slow, request.data(), request.size() / 2, MSG_NOSIGNAL), 0);

    // A service that handled one connection at a time would keep this call waiting behind the half
    // request, so this call must be answered while that request stays open.
    EXPECT_EQ(news(), "<p>Caf\xE9 &amp; news</p>\r\n");

    // The slow client finishes and gets its answer too.
    ASSERT_GT(send(slow, request.data() + request.size() / 2, request.size() - request.size() / 2,
                   MSG_NOSIGNAL),
              0);
    std::string answer;
    char buffer[65536];
    // Reads until the service closes, as the request's Connection: close asks.
    for (ssize_t got; (got = recv(slow, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, static_cast<size_t>(got));
    close(slow);
    // Only the status line is checked; the first 200 bytes are printed on failure.
    EXPECT_EQ(answer.compare(0, 15, "HTTP/1.1 200 OK"), 0) << answer.substr(0, 200);
}

// Sessions of different task threads share nothing but the libraries.
TEST_F(UpdateServiceTest, SessionsOnSeveralThreadsCallAtOnce) {
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    // Four threads make five calls each, every call on its own session, so all 20 calls must
    // return the full news.
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i)
                if (news() == "<p>Caf\xE9 &amp; news</p>\r\n") ++answered;
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(answered.load(), 20);
}

TEST_F(UpdateServiceTest, SurvivesClientsThatLeaveMidAnswer) {
    // 8 MB is far more than the socket buffers hold, so the service is still sending when each
    // client closes.
    writeFile("service/packages/9.zip", randomBytes(8 * 1000 * 1000));
    const std::string request = rawPackageRequest(9);
    for (int i = 0; i < 3; ++i) {
        const int client = connectTo(service->port());
        ASSERT_GE(client, 0);
        ASSERT_EQ(send(client, request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
        char buffer[4096];
        // Reads one block so the answer has surely begun before the client closes.
        ASSERT_GT(recv(client, buffer, sizeof buffer, 0), 0);
        close(client);  // with most of the answer unread
    }
    // The service still answers after three of its answers were broken off by their clients.
    EXPECT_EQ(news(), "<p>Caf\xE9 &amp; news</p>\r\n");
}

// --- The program itself -----------------------------------------------------

class UpdateServiceProgramTest : public TempFolderTest {
protected:
    // Stops and reaps a program that is still running. child is -1 when none was started or it was
    // already reaped.
    void TearDown() override {
        if (child > 0) {
            kill(child, SIGTERM);
            waitpid(child, nullptr, 0);
        }
        TempFolderTest::TearDown();
    }

    // Starts the program with `arguments`; returns its first line of output.
    std::string start(std::vector<std::string> arguments) {
        // channel carries the program's standard output to the test: [0] is read here, [1] is
        // written by the child.
        int channel[2];
        if (pipe(channel) != 0) return "";
        // argv[0] is the program's path, which execv also uses to find it.
        arguments.insert(arguments.begin(), UPDATE_SERVICE_PROGRAM);
        child = fork();
        if (child == 0) {
            // Ends with the test, whatever happens to it.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            // Only standard output goes to the pipe; standard error stays that of the test
            // program.
            dup2(channel[1], STDOUT_FILENO);
            close(channel[0]);
            std::vector<char*> argv;
            // The pointers refer to the child's own copy of arguments, which stays alive until
            // execv replaces the process.
            for (auto& argument : arguments) argv.push_back(argument.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // Reached only if execv fails. _exit ends the child with 127 without running the test
            // program's exit handlers.
            _exit(127);
        }
        // The parent closes its write end so that read sees end of file if the program exits
        // before writing a newline; otherwise the read would block.
        close(channel[1]);
        std::string line;
        char c;
        while (read(channel[0], &c, 1) == 1 && c != '\n') line += c;
        // Only the first line is read; the pipe is closed after it.
        close(channel[0]);
        return line;
    }

    pid_t child = -1;
};

TEST_F(UpdateServiceProgramTest, ServesTheFolderGivenOnTheCommandLine) {
    writeFile("service/news.html", "From the program");
    const std::string line =
        start({"--folder", folder() + "/service", "--port", "0", "--address", "127.0.0.1"});
    const size_t at = line.find(" at ");
    ASSERT_NE(at, std::string::npos) << line;
    // Everything after " at " is taken as the URL.
    const std::string url = line.substr(at + 4);
    EXPECT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;

    auto session = newSession();
    getNewsResponse response;
    ASSERT_EQ(getNews(&session->soap, url.c_str(), "", "g", kPlatformName, 1.0f, response),
              kServiceOk);
    EXPECT_EQ(response.result, "From the program");
}

// The service's peak resident memory in KiB (VmHWM), or -1.
long peakMemoryKiB(pid_t pid) {
    // Linux's status file for the process; VmHWM is its peak resident size since it started.
    std::FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!status) return -1;
    long kib = -1;
    char line[256];
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
    std::fclose(status);
    return kib;
}

// Several launchers fetching a large package at once: the service sends each
// one from the file as it goes out, so its memory does not grow with the
// package nor with the number of clients, and every client gets every byte.
TEST_F(UpdateServiceProgramTest, ServesALargePackageToSeveralClientsInLittleMemory) {
    // 24,000,000 is divisible by 3, so the extra byte leaves one byte over when the package is
    // split into blocks of 3.
    constexpr size_t kPackageSize = 24 * 1000 * 1000 + 1;  // not whole blocks of 3 bytes
    constexpr int kClients = 4;
    const std::string large = randomBytes(kPackageSize);
    // A 5-byte package for the warm-up request below.
    writeFile("service/packages/1.zip", "small");
    writeFile("service/packages/2.zip", large);
    const std::string line =
        start({"--folder", folder() + "/service", "--port", "0", "--address", "127.0.0.1"});
    const size_t at = line.find(" at ");
    ASSERT_NE(at, std::string::npos) << line;
    const std::string url = line.substr(at + 4);

    // A first answer settles what every connection needs (threads, buffers).
    {
        auto session = newSession();
        getUpdateResponse response;
        ASSERT_EQ(getUpdate(&session->soap, url.c_str(), "", 1, response, 5), kServiceOk);
    }
    // The peak is read after the warm-up, so the growth measured below comes from the four large
    // answers.
    const long before = peakMemoryKiB(child);
    ASSERT_GT(before, 0);

    std::atomic<int> whole{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&] {
            auto session = newSession();
            getUpdateResponse response;
            // A client counts only if the call succeeds and all 24,000,001 bytes arrive and match.
            if (getUpdate(&session->soap, url.c_str(), "", 2, response, kPackageSize) ==
                    kServiceOk &&
                response.size == large.size() &&
                std::memcmp(response.bytes, large.data(), large.size()) == 0)
                ++whole;
        });
    }
    for (auto& client : clients) client.join();
    EXPECT_EQ(whole.load(), kClients);

    // Holding one package per client would be 4 x 23 MiB; what the service
    // needs is a block and the library's buffers per connection (about
    // 0.2 MiB, 0.5 MiB under AddressSanitizer). Half a package leaves room
    // for any allocator and still fails a service that holds even one.
    const long growth = peakMemoryKiB(child) - before;
    // The bound is 24,000,001 / 1024 / 2 = 11,718 KiB, in integer division. VmHWM never falls, so
    // growth is how far the peak rose during the four answers.
    EXPECT_LT(growth, static_cast<long>(kPackageSize / 1024 / 2))
        << "the service's peak memory grew by " << growth << " KiB";
}

struct BadUsage {
    const char* name;
    std::vector<std::string> arguments;
};
void PrintTo(const BadUsage& c, std::ostream* os) { *os << c.name; }

class BadUsageTest : public UpdateServiceProgramTest,
                     public testing::WithParamInterface<BadUsage> {};

TEST_P(BadUsageTest, EndsWithTheUsageStatus) {
    // start returns once the program writes a line or closes its output; the exit status is
    // collected here.
    start(GetParam().arguments);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The child is already reaped here, so TearDown must not signal it or wait for it again.
    child = -1;
    // A program ended by a signal fails here instead of having its exit code read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 64);
}

// The program must reject each case: an unknown option, or --throttle with zero, a non-number, a
// negative number or no value at all.
INSTANTIATE_TEST_SUITE_P(Cases, BadUsageTest,
                         testing::Values(BadUsage{"UnknownOption", {"--colour", "blue"}},
                                         BadUsage{"ThrottleZero", {"--throttle", "0"}},
                                         BadUsage{"ThrottleNotANumber", {"--throttle", "fast"}},
                                         BadUsage{"ThrottleNegative", {"--throttle", "-5"}},
                                         BadUsage{"ThrottleWithoutValue", {"--throttle"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A throttled service sends its answers slowly but whole.
TEST_F(UpdateServiceTest, ThrottledServiceSendsThePackageWhole) {
    UpdateServiceOptions options;
    options.folder = folder() + "/service";
    // At 400,000 bytes a second, the 100,000-byte package takes about a quarter of a second plus
    // the envelope.
    options.throttleBytesPerSecond = 400 * 1000;
    // A second service over the same folder, running beside the fixture's own service.
    LocalService slow(options);
    ASSERT_TRUE(slow.opened()) << slow.error();
    auto session = newSession();
    getUpdateResponse response;
    ASSERT_EQ(getUpdate(&session->soap, slow.url().c_str(), "", 4, response, package.size()),
              kServiceOk);
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(response.bytes), response.size) ==
                package);
}

// Stopping does not wait for a slow answer to finish: it is cut off.
TEST_F(UpdateServiceTest, StoppingCutsAThrottledAnswerShort) {
    UpdateServiceOptions options;
    options.folder = folder() + "/service";
    options.throttleBytesPerSecond = 10 * 1000;  // the package would take 13 s
    auto slow = std::make_unique<LocalService>(options);
    ASSERT_TRUE(slow->opened()) << slow->error();
    const std::string url = slow->url();
    std::atomic<int> status{kServiceOk};
    std::atomic<bool> started{false};
    std::thread client([&] {
        auto session = newSession();
        getUpdateResponse response;
        // Set just before the call, so the wait below begins only once the call is under way.
        started = true;
        status = getUpdate(&session->soap, url.c_str(), "", 4, response, package.size());
    });
    while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // 300 ms lets the throttled answer begin; the package alone would need ten seconds at this
    // rate.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Destroying the service stops it while the answer is being sent. The client's call must then
    // fail instead of waiting for the rest.
    slow.reset();
    client.join();
    EXPECT_NE(status.load(), kServiceOk);
}

}  // namespace
