// How much of an answer the client is willing to read: the service must not
// be able to make the launcher allocate whatever it announces.
#include <gtest/gtest.h>
#include <malloc.h>

#include <functional>

#include "files/base64.h"
#include "webservice/raw_http_server.h"
#include "webservice/service.h"
#include "webservice/service_status.h"
#include "webservice/service_test_support.h"

namespace {

using namespace WebService;

// The package that the update information announced in these tests.
const std::string kPackage(3000, 'p');

enum class Operation { News, Package };

// The answer's envelope with `padding` blanks in front of the response
// element: the reader has to read them, wherever the answer ends.
std::string body(Operation operation, size_t padding) {
    const std::string blanks(padding, ' ');
    if (operation == Operation::News)
        return soapAnswer(blanks +
                          "<ns1:getNewsResponse><result>news</result></ns1:getNewsResponse>");
    return soapAnswer(blanks + "<ns1:getUpdateResponse><result>" + encodeBase64(kPackage) +
                      "</result></ns1:getUpdateResponse>");
}

uint64_t boundOf(Operation operation) {
    return operation == Operation::News ? kAnswerBound : packageAnswerBound(kPackage.size());
}

// A truthful answer of exactly `total` bytes, head included.
std::string answerOfSize(Operation operation, uint64_t total) {
    // The padding lengthens the announced length too: a few rounds settle it.
    int64_t padding = 0;
    for (int round = 0; round < 4; ++round) {
        const std::string answer =
            RawHttpServer::response(body(operation, static_cast<size_t>(padding)));
        if (answer.size() == total) return answer;
        padding += static_cast<int64_t>(total) - static_cast<int64_t>(answer.size());
    }
    ADD_FAILURE() << "no answer of " << total << " bytes";
    return {};
}

// A whole, short answer whose head announces `length` bytes.
std::string announcing(Operation operation, const std::string& length) {
    return "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " + length +
           "\r\nConnection: close\r\n\r\n" + body(operation, 0);
}

// An answer without a length in its head, which ends when the connection does.
std::string unannounced(Operation operation, uint64_t total) {
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nConnection: close\r\n\r\n";
    const std::string shortest = head + body(operation, 0);
    return head + body(operation, total > shortest.size() ? total - shortest.size() : 0);
}

struct BoundCase {
    std::string name;
    Operation operation;
    std::function<std::string(Operation)> answer;
    bool succeeds;
};
void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.name; }

class AnswerBoundTest : public testing::TestWithParam<BoundCase> {
protected:
    void SetUp() override { ASSERT_TRUE(server.listening()); }

    int call(std::string& result) {
        auto session = newSession();
        if (GetParam().operation == Operation::News) {
            getNewsResponse response;
            const int status = getNews(&session->soap, server.url().c_str(), "", "g", kPlatformName,
                                       1.0f, response);
            result = response.result;
            return status;
        }
        getUpdateResponse response;
        const int status =
            getUpdate(&session->soap, server.url().c_str(), "", 3, response, kPackage.size());
        result.assign(reinterpret_cast<const char*>(response.bytes), response.size);
        return status;
    }

    RawHttpServer server;
};

TEST_P(AnswerBoundTest, AnswerBeyondItsBoundFailsTheCall) {
    server.answerWith(GetParam().answer(GetParam().operation));
    std::string result;
    const int status = call(result);
    EXPECT_EQ(status == kServiceOk, GetParam().succeeds) << "status " << status;
    if (GetParam().succeeds) {
        EXPECT_TRUE(result == (GetParam().operation == Operation::News ? "news" : kPackage));
    }
}

std::vector<BoundCase> boundCases() {
    std::vector<BoundCase> cases;
    for (const auto& [prefix, operation] :
         {std::pair<std::string, Operation>{"News", Operation::News},
          {"Package", Operation::Package}}) {
        const auto name = [prefix = prefix](const char* what) { return prefix + what; };
        cases.push_back({name("ExactlyAtTheBound"), operation,
                         [](Operation op) { return answerOfSize(op, boundOf(op)); }, true});
        cases.push_back({name("OneByteBeyondTheBound"), operation,
                         [](Operation op) { return answerOfSize(op, boundOf(op) + 1); }, false});
        cases.push_back(
            {name("AnnouncedJustBeyondTheBound"), operation,
             [](Operation op) { return announcing(op, std::to_string(boundOf(op) + 1)); }, false});
        cases.push_back({name("AnnouncedHugeLength"), operation,
                         [](Operation op) { return announcing(op, "444444444444"); }, false});
        // The library reads an error's body into a buffer of the announced
        // size while it parses the head (an AddressSanitizer build aborts on
        // the attempt).
        cases.push_back({name("ErrorAnnouncingHugeLength"), operation,
                         [](Operation) {
                             return std::string(
                                 "HTTP/1.1 402 Payment Required\r\nContent-Length: 444444444444"
                                 "\r\nConnection: close\r\n\r\nshort");
                         },
                         false});
        cases.push_back({name("UnannouncedWithinTheBound"), operation,
                         [](Operation op) { return unannounced(op, boundOf(op)); }, true});
        cases.push_back({name("UnannouncedBeyondTheBound"), operation,
                         [](Operation op) { return unannounced(op, boundOf(op) + 1); }, false});
    }
    return cases;
}

// Bytes the process has allocated and not yet freed.
int64_t allocatedBytes() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<int64_t>(info.uordblks + info.hblkhd);
}

// An error page only says why the call failed: however much the call may
// read otherwise, its head may announce no more than the envelope's
// allowance, or the answer ends at its head, before the library allocates
// what it announces.
TEST(ErrorAnswerBoundTest, ErrorPageAnnouncingMoreThanAnEnvelopeAllocatesNothingOfIt) {
    constexpr uint64_t kAnnounced = 4 * 1024 * 1024;
    static_assert(kAnnounced < kAnswerBound, "within what a news answer may take");
    RawHttpServer server;
    ASSERT_TRUE(server.listening());
    server.answerWith(
        "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/html\r\n"
        "Content-Length: " +
        std::to_string(kAnnounced) + "\r\nConnection: close\r\n\r\nbusy");
    auto session = newSession();
    getNewsResponse response;
    const int64_t before = allocatedBytes();
    EXPECT_NE(getNews(&session->soap, server.url().c_str(), "", "g", kPlatformName, 1.0f, response),
              kServiceOk);
    // The session still holds whatever the call allocated.
    EXPECT_LT(allocatedBytes() - before, static_cast<int64_t>(kAnnounced / 4));
}

INSTANTIATE_TEST_SUITE_P(Cases, AnswerBoundTest, testing::ValuesIn(boundCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
