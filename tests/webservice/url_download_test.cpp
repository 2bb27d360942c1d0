// Fetching a package over plain HTTP from a real nginx: whole, resumed, from
// a server that ignores Range, refused, and cut short by the time limits.
#include "webservice/url_download.h"

#include <gtest/gtest.h>

#include <string>

#include "support/nginx_server.h"
#include "support/temp_folder.h"
#include "webservice/time_limits.h"

namespace {

using WebService::downloadUrl;
using WebService::UrlDownloadResult;

// Collects what the download hands over, as the .part file would.
class StringSink : public WebService::UrlDownloadSink {
public:
    // `already` plays the bytes a .part file holds before a resume; the default empty string is a
    // fresh download.
    explicit StringSink(std::string already = "") : bytes(std::move(already)) {}
    // Records each offset the download says it begins from and cuts or pads `bytes` to that
    // length. For example, start(0) after a server ignores Range drops the 1000 held bytes.
    bool start(uint64_t offset) override {
        starts.push_back(offset);
        bytes.resize(offset);
        return true;
    }
    // With failWrites set, every chunk is refused with false, which the SinkStopped test expects
    // to end the transfer.
    bool write(const char* data, size_t size) override {
        if (failWrites) return false;
        bytes.append(data, size);
        return true;
    }
    std::string bytes;
    // One entry per start call, so comparing it with a one-element vector checks both how many
    // starts happened and at which offset.
    std::vector<uint64_t> starts;
    bool failWrites = false;
};

// Deterministic bytes from a fixed seed, the top 8 bits of each state. Every run serves the same
// varied content, so a chunk written at a wrong offset shows up in the final comparison.
std::string packageBytes(size_t size) {
    std::string bytes(size, '\0');
    uint32_t state = 12345;
    for (char& c : bytes) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

class UrlDownloadTest : public TempFolderTest {
protected:
    // The package lands under www/, which served() hands to nginx as its root. Without nginx the
    // whole fixture is skipped.
    void SetUp() override {
        TempFolderTest::SetUp();
        if (!NginxServer::available()) GTEST_SKIP() << "nginx is not installed";
        writeFile("www/packages/update.zip", package_);
    }
    // ATrickleEndsTheTransfer changes the time limits globally; resetting them here keeps later
    // tests from inheriting the tight window.
    void TearDown() override {
        WebService::resetTimeLimitsForTesting();
        TempFolderTest::TearDown();
    }

    // The three fields are the served root, the rate limit ("" for none) and whether Range headers
    // are ignored, in the order the tests pass them.
    NginxServer::Options served(std::string limitRate = "", bool ignoreRange = false) const {
        return {folder() + "/www", std::move(limitRate), ignoreRange};
    }

    // 300 KiB, that is 307200 bytes, larger than any single read, so the transfer spans several
    // writes.
    const std::string package_ = packageBytes(300 * 1024);
};

TEST_F(UrlDownloadTest, FetchesTheWholePackage) {
    NginxServer server(served());
    ASSERT_TRUE(server.running()) << server.errorLog();
    StringSink sink;
    long status = 0;
    EXPECT_EQ(downloadUrl(server.url("packages/update.zip"), 0, package_.size(), sink, status),
              UrlDownloadResult::Complete);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(sink.starts, std::vector<uint64_t>{0});
    EXPECT_TRUE(sink.bytes == package_);
}

TEST_F(UrlDownloadTest, ResumesWithARangeRequestForTheRestOnly) {
    NginxServer server(served());
    ASSERT_TRUE(server.running()) << server.errorLog();
    // An odd offset, so a resume off by one shows. Remaining: 307200 - 123457 = 183743 bytes.
    const size_t held = 123457;
    StringSink sink(package_.substr(0, held));
    long status = 0;
    EXPECT_EQ(downloadUrl(server.url("packages/update.zip"), held, package_.size(), sink, status),
              UrlDownloadResult::Complete);
    EXPECT_EQ(status, 206);
    EXPECT_EQ(sink.starts, std::vector<uint64_t>{held});
    EXPECT_TRUE(sink.bytes == package_);
    // Exactly one request must reach the server, asking only for the tail: status 206, Range
    // "bytes=123457-", 183743 bytes sent, then the path.
    const auto log = server.accessLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "206 bytes=123457- " + std::to_string(package_.size() - held) +
                          " /packages/update.zip");
}

TEST_F(UrlDownloadTest, StartsOverWhenTheServerIgnoresRange) {
    NginxServer server(served("", true));
    ASSERT_TRUE(server.running()) << server.errorLog();
    // Filler that differs from the package: the final comparison only holds if the downloader
    // restarted at 0 and the sink truncated it.
    StringSink sink(std::string(1000, 'x'));
    long status = 0;
    EXPECT_EQ(downloadUrl(server.url("packages/update.zip"), 1000, package_.size(), sink, status),
              UrlDownloadResult::Complete);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(sink.starts, std::vector<uint64_t>{0});
    EXPECT_TRUE(sink.bytes == package_);
}

struct RefusalCase {
    const char* name;
    const char* path;    // on the server; "" for a URL that is not http
    int64_t totalDelta;  // announced size against the real one
    UrlDownloadResult expected;
};

// gtest uses this to print the parameter, so a failing case shows its name instead of raw bytes.
void PrintTo(const RefusalCase& refusal, std::ostream* out) { *out << refusal.name; }

class UrlRefusalTest : public UrlDownloadTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(UrlRefusalTest, HandsNothingToTheSink) {
    NginxServer server(served());
    ASSERT_TRUE(server.running()) << server.errorLog();
    const RefusalCase& refusal = GetParam();
    // An empty path selects a non-http URL, which must be refused before anything is fetched.
    const std::string url = *refusal.path ? server.url(refusal.path) : "file:///etc/passwd";
    StringSink sink;
    long status = 0;
    // A totalDelta of -1 announces 307199 bytes, one fewer than the server sends, which must end
    // as TooLong.
    EXPECT_EQ(downloadUrl(url, 0, package_.size() + refusal.totalDelta, sink, status),
              refusal.expected);
    // Even the TooLong case must never hand over more than the announced size.
    EXPECT_TRUE(sink.bytes.size() <= package_.size() + refusal.totalDelta);
    // Only TooLong may have delivered bytes before it stopped. A missing file or a refused URL
    // delivers nothing.
    if (refusal.expected != UrlDownloadResult::TooLong) {
        EXPECT_TRUE(sink.bytes.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UrlRefusalTest,
    testing::Values(
        RefusalCase{"NotFound", "packages/missing.zip", 0, UrlDownloadResult::HttpError},
        RefusalCase{"LongerThanAnnounced", "packages/update.zip", -1, UrlDownloadResult::TooLong},
        RefusalCase{"FileUrl", "", 0, UrlDownloadResult::NotAllowed}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST_F(UrlDownloadTest, ATrickleEndsTheTransfer) {
    WebService::TimeLimits limits;
    // nginx's "8k" rate sends about 8 KiB per second, so a 1.5 s window sees roughly 12 KiB, well
    // under the 64 KiB required. The check trips long before the 37.5 s the whole package would
    // take.
    limits.lowSpeedWindow = std::chrono::milliseconds(1500);
    limits.lowSpeedBytes = 64 * 1024;
    WebService::setTimeLimitsForTesting(limits);
    NginxServer server(served("8k"));
    ASSERT_TRUE(server.running()) << server.errorLog();
    StringSink sink;
    long status = 0;
    EXPECT_EQ(downloadUrl(server.url("packages/update.zip"), 0, package_.size(), sink, status),
              UrlDownloadResult::ConnectFailed);
    EXPECT_LT(sink.bytes.size(), package_.size());
}

TEST_F(UrlDownloadTest, ASinkThatCannotWriteStopsTheDownload) {
    NginxServer server(served());
    ASSERT_TRUE(server.running()) << server.errorLog();
    StringSink sink;
    sink.failWrites = true;
    long status = 0;
    EXPECT_EQ(downloadUrl(server.url("packages/update.zip"), 0, package_.size(), sink, status),
              UrlDownloadResult::SinkStopped);
}

}  // namespace
