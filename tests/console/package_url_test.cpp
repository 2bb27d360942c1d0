// Packages fetched from a web server (a real nginx on 127.0.0.1) that the
// update information names: a cut download resumed with a Range request, a
// server that ignores Range, and every way the address can fail, each falling
// back to the service's own getUpdate.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "console_fixture.h"
#include "support/nginx_server.h"

namespace ConsoleTest {
namespace {

// Bytes that do not compress, so that the package is as large as its file.
std::string noise(size_t size) {
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
}

class PackageUrlTest : public ConsoleUpdaterTest {
protected:
    void SetUp() override {
        ConsoleUpdaterTest::SetUp();
        if (!NginxServer::available()) GTEST_SKIP() << "nginx is not installed";
        fs::create_directories(www());
    }

    std::string www() const { return servicePath("www"); }

    void startServer(const std::string& limitRate = "", bool ignoreRange = false) {
        server_ =
            std::make_unique<NginxServer>(NginxServer::Options{www(), limitRate, ignoreRange});
        ASSERT_TRUE(server_->running()) << server_->errorLog();
    }

    // Publishes 1.0 -> 1.1 with a large new file, naming the server's
    // packages/ folder as the package's address, and returns that address.
    std::string publishWithUrl() {
        fs::copy(sourcePath("1.0"), sourcePath("1.1"), fs::copy_options::recursive);
        writeFile(sourcePath("1.1") + "/data/big.pak", big_);
        writeFile(sourcePath("1.1") + "/readme.txt", "Version 1.1");
        const std::string command = std::string(MAKE_UPDATE_PROGRAM) + " --old " +
                                    sourcePath("1.0") + " --new " + sourcePath("1.1") +
                                    " --id 1 --to 1.1 --from 1.0 --service " + servicePath("") +
                                    " --package-url " + server_->url("packages") + " >/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0);
        const std::string info = readFile(servicePath("updates/1.txt"));
        const size_t open = info.find("<packageUrl>") + std::string("<packageUrl>").size();
        const std::string url = info.substr(open, info.find("</packageUrl>") - open);
        packageName_ = url.substr(url.rfind('/') + 1);
        return url;
    }

    std::string package() const { return readFile(servicePath("packages/1.zip")); }
    void putOnServer(const std::string& bytes) const {
        writeFile(www() + "/packages/" + packageName_, bytes);
    }
    std::string part() const { return packageName_ + ".part"; }

    void expectUpdated() const {
        EXPECT_EQ(readFile("readme.txt"), "Version 1.1");
        EXPECT_TRUE(readFile("data/big.pak") == big_);
        EXPECT_FALSE(fs::exists(part()));
        EXPECT_FALSE(fs::exists(part() + ".info"));
        EXPECT_FALSE(fs::exists(packageName_));
    }

    std::string errorsLog() const { return readFile(servicePath("errors.log")); }

    const std::string big_ = noise(1500 * 1024);
    std::string packageName_;
    std::unique_ptr<NginxServer> server_;
};

// The updater program, killed once its part file holds `bytes`.
void killWhenPartReaches(const std::string& part, uint64_t bytes) {
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execl(CONSOLE_UPDATE_PROGRAM, CONSOLE_UPDATE_PROGRAM, static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(child, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::error_code error;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto size = fs::file_size(part, error);
        if (!error && size >= bytes) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

TEST_F(PackageUrlTest, ACutDownloadResumesWithARangeRequestForTheRestOnly) {
    startServer("300k");
    publishWithUrl();
    const std::string bytes = package();
    putOnServer(bytes);

    killWhenPartReaches(part(), bytes.size() * 4 / 10);
    ASSERT_TRUE(fs::exists(part())) << "the cut download's part file is kept";
    ASSERT_TRUE(fs::exists(part() + ".info"));
    const uint64_t held = fs::file_size(part());
    ASSERT_LT(held, bytes.size());

    const Outcome result = run({});

    EXPECT_EQ(result.code, 0) << ::testing::PrintToString(result.out);
    expectUpdated();
    // The cut request's line may come second: nginx writes it once it notices
    // that the client is gone.
    const auto log = server_->accessLog();
    EXPECT_EQ(log.size(), 2u) << ::testing::PrintToString(log);
    const std::string resumed = "206 bytes=" + std::to_string(held) + "- " +
                                std::to_string(bytes.size() - held) + " /packages/" + packageName_;
    EXPECT_EQ(std::count(log.begin(), log.end(), resumed), 1) << ::testing::PrintToString(log);
}

// A part file left for this very package, from a server that then answers
// every request with the whole file.
TEST_F(PackageUrlTest, AServerThatIgnoresRangeStartsOverCleanly) {
    startServer("", true);
    const std::string url = publishWithUrl();
    const std::string bytes = package();
    putOnServer(bytes);
    const std::string info = readFile(servicePath("updates/1.txt"));
    const size_t sha = info.find("<sha256>") + 8;
    writeFile(part(), std::string(1000, 'x'));
    writeFile(part() + ".info", url + "\n" + info.substr(sha, 64) + "\n");

    const Outcome result = run({});

    EXPECT_EQ(result.code, 0);
    expectUpdated();
    const auto log = server_->accessLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0],
              "200 bytes=1000- " + std::to_string(bytes.size()) + " /packages/" + packageName_);
}

struct Fallback {
    const char* name;
    bool onServer;          // else the address answers 404
    bool otherBytes;        // the server holds another package under the name
    bool foreignPart;       // a part file of another address waits in the folder
    const char* report;     // what the service's error log hears; "" for nothing
    const char* firstLine;  // the server's first access log line, as a prefix
};
void PrintTo(const Fallback& c, std::ostream* os) { *os << c.name; }

class PackageUrlFallbackTest : public PackageUrlTest,
                               public testing::WithParamInterface<Fallback> {};

TEST_P(PackageUrlFallbackTest, EndsInTheNewVersion) {
    const Fallback& c = GetParam();
    startServer();
    publishWithUrl();
    if (c.onServer) putOnServer(c.otherBytes ? noise(package().size()) : package());
    if (c.foreignPart) {
        writeFile(part(), "part of another package");
        writeFile(part() + ".info", "http://127.0.0.1:1/other.zip\n" + std::string(64, 'a') + "\n");
    }

    const Outcome result = run({});

    EXPECT_EQ(result.code, 0) << ::testing::PrintToString(result.out);
    expectUpdated();
    if (*c.report == '\0') {
        EXPECT_EQ(errorsLog(), "");
    } else {
        EXPECT_NE(errorsLog().find(c.report), std::string::npos) << errorsLog();
    }
    const auto log = server_->accessLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0].rfind(c.firstLine, 0), 0u) << log[0];
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PackageUrlFallbackTest,
    testing::Values(Fallback{"NotFound", false, false, false, "Package URL failed: HTTP status 404",
                             "404 - "},
                    Fallback{"WrongSha256", true, true, false,
                             "Package from its URL different from update info", "200 - "},
                    Fallback{"PartOfAnotherUrl", true, false, true, "", "200 - "}),
    [](const testing::TestParamInfo<Fallback>& info) { return info.param.name; });

}  // namespace
}  // namespace ConsoleTest
