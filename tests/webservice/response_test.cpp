// How the client reads what a service answers, and what it makes of answers
// it cannot use.
#include <gtest/gtest.h>

#include <random>

#include "files/base64.h"
#include "webservice/raw_http_server.h"
#include "webservice/service.h"
#include "webservice/service_status.h"
#include "webservice/service_test_support.h"

namespace {

using namespace WebService;

// One session per test, kept across all of the test's calls, so a test can check what one answer
// leaves behind for the next call.
class ResponseTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listening()); }

    // Answers the next connection with `answer`, makes one getNews call and hands back the status
    // and the result. The result is preset to "left over", and no case expects that text, so every
    // call, failing ones included, must overwrite it.
    int news(const std::string& answer, std::string& result) {
        server.answerWith(answer);
        getNewsResponse response;
        response.result = "left over";
        const int status =
            getNews(&session->soap, server.url().c_str(), "", "g", kPlatformName, 1.0f, response);
        result = response.result;
        return status;
    }

    // `expectedSize`: the package size that the update information announced.
    int update(const std::string& answer, std::string& bytes, uint64_t expectedSize = 0) {
        server.answerWith(answer);
        getUpdateResponse response;
        const int status =
            getUpdate(&session->soap, server.url().c_str(), "", 3, response, expectedSize);
        // Copies the decoded bytes out of the response; with a size of 0 the string is empty.
        bytes.assign(reinterpret_cast<const char*>(response.bytes), response.size);
        return status;
    }

    RawHttpServer server;
    std::unique_ptr<Session> session = newSession();
};

// A 200 answer whose getNewsResponse element holds `inside`; soapAnswer builds the envelope around
// it.
std::string newsAnswer(const std::string& inside) {
    return RawHttpServer::response(
        soapAnswer("<ns1:getNewsResponse>" + inside + "</ns1:getNewsResponse>"));
}

// A server fault. The table sends it with both a 500 and a 200 status, so the status line alone
// does not decide failure.
const std::string kFault =
    "<env:Fault><faultcode>env:Server</faultcode><faultstring>no news today</faultstring>"
    "</env:Fault>";

// --- Text results ------------------------------------------------------------

struct NewsCase {
    // Named like the struct in the news text test, but each sits in its own file's anonymous
    // namespace, so the two never clash.
    const char* name;
    std::string answer;  // the whole HTTP response
    bool succeeds;
    std::string result;  // what the caller then holds
};
void PrintTo(const NewsCase& c, std::ostream* os) { *os << c.name; }

class NewsAnswerTest : public ResponseTest, public testing::WithParamInterface<NewsCase> {};

// The status is compared only as success or failure, and the result as exact text.
TEST_P(NewsAnswerTest, IsReadAsTheServiceMeantIt) {
    std::string result;
    const int status = news(GetParam().answer, result);
    EXPECT_EQ(status == kServiceOk, GetParam().succeeds) << "status " << status;
    EXPECT_EQ(result, GetParam().result);
}

// The first child of the response element is the result, whatever its name. No child, an empty
// child or a nil child gives an empty text and success. A declared type must name a string, the
// 1999 schema's included. References, entities and CDATA are resolved. Typographic marks become
// their closest Latin-1 forms, and other characters beyond Latin-1 become '?'. A fault fails the
// call whatever the HTTP status; so do another namespace or element, a header that must be
// understood, and broken XML.
const NewsCase kNewsAnswers[] = {
    {"ResultNamedResult", newsAnswer("<result>Hello</result>"), true, "Hello"},
    {"ResultUnderAnotherName", newsAnswer("<return>Hello</return>"), true, "Hello"},
    {"FurtherChildrenSkipped", newsAnswer("<a>first</a><b>second</b>"), true, "first"},
    {"NoChildIsNoNews", newsAnswer(""), true, ""},
    {"EmptyResult", newsAnswer("<result/>"), true, ""},
    {"NilResult", newsAnswer("<result xsi:nil=\"true\"/>"), true, ""},
    {"DeclaredString", newsAnswer("<result xsi:type=\"xsd:string\">x</result>"), true, "x"},
    {"StringOfAnotherSchemaYear",
     newsAnswer("<result xmlns:s=\"http://www.w3.org/1999/XMLSchema\" xsi:type=\"s:string\">x"
                "</result>"),
     true, "x"},
    {"WrongType", newsAnswer("<result xsi:type=\"xsd:int\">12</result>"), false, ""},
    {"HtmlFragmentUnchanged",
     newsAnswer("<result>&lt;p&gt;New &amp; <![CDATA[<b>bold</b>]]>&lt;/p&gt;\nline two</result>"),
     true, "<p>New & <b>bold</b></p>\nline two"},
    {"Utf8ToLatin1", newsAnswer("<result>caf\xC3\xA9 &#233; &#xE9;</result>"), true,
     "caf\xE9 \xE9 \xE9"},
    {"BeyondLatin1BecomesQuestionMark", newsAnswer("<result>\xE4\xB8\xAD&#x4E2D;!</result>"), true,
     "?"
     "?!"},
    // Dashes, curly quotes and the ellipsis, as editors write them.
    {"TypographicCharactersToClosestLatin1",
     newsAnswer("<result>\xE2\x80\x93 \xE2\x80\x94 \xE2\x80\x9CHi\xE2\x80\x9D "
                "\xE2\x80\x98it\xE2\x80\x99s\xE2\x80\x99 wait&#x2026; &#8222;x&#8220; "
                "\xE2\x80\xA2</result>"),
     true, "- - \"Hi\" 'it's' wait... \"x\" \xB7"},
    {"DeclaredIso88591TakenByteForByte",
     RawHttpServer::response(
         soapAnswer("<ns1:getNewsResponse><result>caf\xE9</result></ns1:getNewsResponse>",
                    LAUNCHER_SERVICE_NAMESPACE, kSoap11Envelope,
                    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>")),
     true, "caf\xE9"},
    {"DeclaredLatin1TakenByteForByte",
     RawHttpServer::response(soapAnswer(
         "<ns1:getNewsResponse><result>caf\xE9</result></ns1:getNewsResponse>",
         LAUNCHER_SERVICE_NAMESPACE, kSoap11Envelope, "<?xml version='1.0' encoding='latin1'?>")),
     true, "caf\xE9"},
    {"Soap12Envelope",
     RawHttpServer::response(
         soapAnswer("<ns1:getNewsResponse><result>v1.2</result></ns1:getNewsResponse>",
                    LAUNCHER_SERVICE_NAMESPACE, kSoap12Envelope)),
     true, "v1.2"},
    {"HeaderSkipped",
     RawHttpServer::response(
         "<env:Envelope xmlns:env=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:ns1=\"" +
         std::string(LAUNCHER_SERVICE_NAMESPACE) +
         "\"><env:Header><t:trace xmlns:t=\"urn:trace\">1</t:trace></env:Header><env:Body>"
         "<ns1:getNewsResponse><result>ok</result></ns1:getNewsResponse></env:Body>"
         "</env:Envelope>"),
     true, "ok"},
    {"HeaderThatMustBeUnderstood",
     RawHttpServer::response(
         "<env:Envelope xmlns:env=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:ns1=\"" +
         std::string(LAUNCHER_SERVICE_NAMESPACE) +
         "\"><env:Header><t:trace xmlns:t=\"urn:trace\" env:mustUnderstand=\"1\">1</t:trace>"
         "</env:Header><env:Body><ns1:getNewsResponse><result>ok</result>"
         "</ns1:getNewsResponse></env:Body></env:Envelope>"),
     false, ""},
    {"ResultByReference",
     RawHttpServer::response(
         soapAnswer("<ns1:getNewsResponse><result href=\"#r1\"/></ns1:getNewsResponse>"
                    "<item id=\"r1\" xsi:type=\"xsd:string\">referenced</item>")),
     true, "referenced"},
    {"ResponseElementByReference",
     RawHttpServer::response(soapAnswer(
         "<ns1:getNewsResponse href=\"#r2\"/>"
         "<item id=\"r2\" xsi:type=\"ns1:getNewsResponse\"><result>whole</result></item>")),
     true, "whole"},
    {"FaultWith500", RawHttpServer::response(soapAnswer(kFault), "500 Internal Server Error"),
     false, ""},
    {"FaultWith200", RawHttpServer::response(soapAnswer(kFault)), false, ""},
    {"AnotherServiceNamespace",
     RawHttpServer::response(
         soapAnswer("<ns1:getNewsResponse><result>x</result></ns1:getNewsResponse>",
                    "http://localhost/Elsewhere")),
     false, ""},
    {"AnotherResponseElement",
     RawHttpServer::response(soapAnswer("<ns1:isUpdateAvailableResponse><result>x</result>"
                                        "</ns1:isUpdateAvailableResponse>")),
     false, ""},
    {"HttpErrorWithoutFault", RawHttpServer::response("<html>gone</html>", "404 Not Found"), false,
     ""},
    // The library's parser forgives some faults (a misspelt end tag, an
    // unknown entity); these it does not. What was read before the fault
    // stays in the record; callers look only at the status.
    {"UnterminatedEndTag",
     RawHttpServer::response(
         soapAnswer("<ns1:getNewsResponse><result>x</result</ns1:getNewsResponse>")),
     false, "x"},
    {"UnclosedElements",
     RawHttpServer::response(
         soapAnswer("<ns1:getNewsResponse><result>x</result><ns1:getNewsResponse>")),
     false, "x"},
    {"NotXmlAtAll", RawHttpServer::response("just text"), false, ""},
    {"TruncatedBody",
     "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 5000\r\n\r\n" +
         soapAnswer("<ns1:getNewsResponse><result>x"),
     false, "x"},
    {"NoAnswerAtAll", "", false, ""},
};

// The last argument names each case after its `name`, so a case is reported as, for example,
// Table/NewsAnswerTest.IsReadAsTheServiceMeantIt/TruncatedBody.
INSTANTIATE_TEST_SUITE_P(Table, NewsAnswerTest, testing::ValuesIn(kNewsAnswers),
                         [](const auto& info) { return std::string(info.param.name); });

// With no result child the availability call still succeeds, and the empty result stands for no
// update.
TEST_F(ResponseTest, AvailabilityAnswerWithoutChildMeansNoUpdate) {
    server.answerWith(RawHttpServer::response(
        soapAnswer("<ns1:isUpdateAvailableResponse></ns1:isUpdateAvailableResponse>")));
    isUpdateAvailableResponse response;
    EXPECT_EQ(isUpdateAvailable(&session->soap, server.url().c_str(), "", "g", kPlatformName, 1.0f,
                                response),
              kServiceOk);
    EXPECT_EQ(response.result, "");
}

TEST_F(ResponseTest, AvailabilityAnswerCarriesTheUpdateInformation) {
    // The update information arrives as escaped text and is handed over as markup, its entities
    // decoded.
    server.answerWith(RawHttpServer::response(
        soapAnswer("<ns1:isUpdateAvailableResponse><result>&lt;idUpdate&gt;4&lt;/idUpdate&gt;"
                   "</result></ns1:isUpdateAvailableResponse>")));
    isUpdateAvailableResponse response;
    EXPECT_EQ(isUpdateAvailable(&session->soap, server.url().c_str(), "", "g", kPlatformName, 1.0f,
                                response),
              kServiceOk);
    EXPECT_EQ(response.result, "<idUpdate>4</idUpdate>");
}

// A SOAP 1.2 answer must not turn the session's next request into SOAP 1.2.
TEST_F(ResponseTest, NextRequestAfterASoap12AnswerIsSoap11) {
    std::string result;
    ASSERT_EQ(news(RawHttpServer::response(
                       soapAnswer("<ns1:getNewsResponse><result>a</result></ns1:getNewsResponse>",
                                  LAUNCHER_SERVICE_NAMESPACE, kSoap12Envelope)),
                   result),
              kServiceOk);
    ASSERT_EQ(news(newsAnswer("<result>b</result>"), result), kServiceOk);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The two requests are compared whole, namespace declarations included, so the first answer
    // must have left the session's outgoing envelope as it was.
    EXPECT_EQ(requests[0], requests[1]);
}

TEST(ConnectionTest, RefusedConnectionFailsTheCall) {
    RefusingPort nobodyListens;
    auto session = newSession();
    getNewsResponse response;
    // The call fails and, with nothing received, leaves the result empty.
    EXPECT_NE(getNews(&session->soap, nobodyListens.url().c_str(), "", "g", kPlatformName, 1.0f,
                      response),
              kServiceOk);
    EXPECT_EQ(response.result, "");
}

// --- Boolean results -------------------------------------------------------

struct BooleanCase {
    const char* name;
    std::string inside;
    bool succeeds;
    bool result;
};
void PrintTo(const BooleanCase& c, std::ostream* os) { *os << c.name; }

class LogAnswerTest : public ResponseTest, public testing::WithParamInterface<BooleanCase> {};

TEST_P(LogAnswerTest, ReadsTheAcknowledgement) {
    server.answerWith(RawHttpServer::response(soapAnswer(
        "<ns1:setLogErrorResponse>" + GetParam().inside + "</ns1:setLogErrorResponse>")));
    setLogErrorResponse response;
    // Any log number and text will do; only the answer differs from case to case.
    const int status =
        setLogError(&session->soap, server.url().c_str(), "", 1, 1.0f, "text", response);
    EXPECT_EQ(status == kServiceOk, GetParam().succeeds) << "status " << status;
    EXPECT_EQ(response.result, GetParam().result);
}

// true and 1 read as true, false and 0 as false. A nil or missing result succeeds with false,
// while another word or a declared string type fails the call.
const BooleanCase kBooleans[] = {
    {"True", "<result>true</result>", true, true},
    {"One", "<result>1</result>", true, true},
    {"False", "<result>false</result>", true, false},
    {"Zero", "<result>0</result>", true, false},
    {"Nil", "<result xsi:nil=\"true\"/>", true, false},
    {"NoChild", "", true, false},
    {"NotABoolean", "<result>perhaps</result>", false, false},
    {"WrongType", "<result xsi:type=\"xsd:string\">true</result>", false, false},
};

INSTANTIATE_TEST_SUITE_P(Table, LogAnswerTest, testing::ValuesIn(kBooleans),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Package bytes ---------------------------------------------------------

std::string updateAnswer(const std::string& inside) {
    return RawHttpServer::response(
        soapAnswer("<ns1:getUpdateResponse>" + inside + "</ns1:getUpdateResponse>"));
}

struct BytesCase {
    const char* name;
    std::string inside;
    bool succeeds;
    std::string bytes;
};
void PrintTo(const BytesCase& c, std::ostream* os) { *os << c.name; }

class PackageAnswerTest : public ResponseTest, public testing::WithParamInterface<BytesCase> {};

TEST_P(PackageAnswerTest, DecodesTheBase64Text) {
    std::string bytes;
    // No expected size is given, so it stays at the default of 0.
    const int status = update(updateAnswer(GetParam().inside), bytes);
    EXPECT_EQ(status == kServiceOk, GetParam().succeeds) << "status " << status;
    EXPECT_EQ(bytes, GetParam().bytes);
}

// Characters outside the base64 alphabet are skipped: in " QU\tJD*R!E" only QUJDRE counts, QUJD
// giving ABC and the two letters RE one more byte, D. In InLines the line breaks drop out, leaving
// 12 letters with one '=' for 8 bytes. The first '=' ends the data, so the QUJD after QUI= is
// ignored. Either declared base64 type is accepted; a declared string is not.
const BytesCase kPackages[] = {
    {"OneLine", "<result>UEsDBA==</result>", true, "PK\x03\x04"},
    {"InLines", "<result>QUJD\r\nREVG\nR0g=\r\n</result>", true, "ABCDEFGH"},
    {"OtherCharactersSkipped", "<result> QU\tJD*R!E</result>", true, "ABCD"},
    {"PaddingEndsTheData", "<result>QUI=QUJD</result>", true, "AB"},
    {"Empty", "<result></result>", true, ""},
    {"NoChild", "", true, ""},
    {"Nil", "<result xsi:nil=\"true\"/>", true, ""},
    {"DeclaredBase64Binary", "<result xsi:type=\"xsd:base64Binary\">QUJD</result>", true, "ABC"},
    {"DeclaredEncodingBase64",
     "<result xmlns:enc=\"http://schemas.xmlsoap.org/soap/encoding/\" xsi:type=\"enc:base64\">"
     "QUJD</result>",
     true, "ABC"},
    {"WrongType", "<result xsi:type=\"xsd:string\">QUJD</result>", false, ""},
};

INSTANTIATE_TEST_SUITE_P(Table, PackageAnswerTest, testing::ValuesIn(kPackages),
                         [](const auto& info) { return std::string(info.param.name); });

// Base64 in lines of 76 letters, as mail and many services send it.
std::string base64Lines(const std::string& bytes) {
    const std::string flat = encodeBase64(bytes);
    std::string text;
    for (size_t at = 0; at < flat.size(); at += 76) {
        text += flat.substr(at, 76);
        if (at + 76 <= flat.size()) text += "\r\n";
    }
    return text;
}

std::string randomBytes(size_t count) {
    // A fixed seed gives the same bytes on every run; each 32-bit draw keeps only its low byte.
    std::mt19937 generator(7);
    std::string bytes(count, '\0');
    for (char& byte : bytes) byte = static_cast<char>(generator());
    return bytes;
}

TEST_F(ResponseTest, LargePackageArrivesWhole) {
    // 3 MiB + 1 = 3,145,729 bytes. 3 MiB divides by 3, so the last base64 group holds one byte and
    // ends in '=='.
    const std::string package = randomBytes(3 * 1024 * 1024 + 1);
    std::string bytes;
    ASSERT_EQ(update(updateAnswer("<result>" + base64Lines(package) + "</result>"), bytes,
                     package.size()),
              kServiceOk);
    // EXPECT_TRUE instead of EXPECT_EQ, so that a mismatch does not print megabytes of bytes.
    EXPECT_TRUE(bytes == package);
}

// Without a length in the head the buffer cannot be sized up front and grows.
TEST_F(ResponseTest, PackageOfUnannouncedLengthArrivesWhole) {
    // 300 KiB + 2 = 307,202 bytes, leaving two bytes in the last group, which then ends in one
    // '='.
    const std::string package = randomBytes(300 * 1024 + 2);
    const std::string body = soapAnswer("<ns1:getUpdateResponse><result>" + base64Lines(package) +
                                        "</result></ns1:getUpdateResponse>");
    std::string bytes;
    // With no Content-Length, the body ends when the server closes the connection.
    ASSERT_EQ(
        update("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n\r\n" + body,
               bytes, package.size()),
        kServiceOk);
    EXPECT_TRUE(bytes == package);
}

// What a download's observer hears: the bytes decoded so far, every 64 KB,
// against what the announced length allows for.
class Observer : public ReceiveProgress {
public:
    // Appends every report in the order it arrives, received count first.
    void onReceived(uint64_t received, uint64_t expected) override {
        reports.push_back({received, expected});
    }
    std::vector<std::pair<uint64_t, uint64_t>> reports;
};

struct ObservedCase {
    const char* name;
    bool lengthAnnounced;
};
void PrintTo(const ObservedCase& c, std::ostream* os) { *os << c.name; }

class ObservedPackageTest : public ResponseTest,
                            public testing::WithParamInterface<ObservedCase> {};

// Runs once with a Content-Length in the head and once without.
TEST_P(ObservedPackageTest, HearsTheBytesDecodedAsTheyArrive) {
    const std::string package = randomBytes(300 * 1024 + 2);
    const std::string body = soapAnswer("<ns1:getUpdateResponse><result>" + base64Lines(package) +
                                        "</result></ns1:getUpdateResponse>");
    server.answerWith(
        GetParam().lengthAnnounced
            ? RawHttpServer::response(body)
            : "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n\r\n" + body);
    Observer observer;
    getUpdateResponse response;
    ASSERT_EQ(
        getUpdate(&session->soap, server.url().c_str(), "", 3, response, package.size(), &observer),
        kServiceOk);
    // The whole package must have arrived before its reports are examined.
    ASSERT_EQ(response.size, package.size());

    // At least every 64 KB of the 300 KB; the decoder takes whole receive
    // buffers at a time, so a report may come a little past each mark.
    ASSERT_GE(observer.reports.size(), 3u);
    // 307,202 bytes pass four 64 KB marks, so there are at most four reports. Each report must lie
    // a full step past the last one, so overshoots add up, and the data may end before a fourth
    // report is due, which leaves three.
    ASSERT_LE(observer.reports.size(), 4u);
    uint64_t previous = 0;
    for (const auto& [received, expected] : observer.reports) {
        // Reports lie at least one step apart, so none repeats a mark that was already reported.
        EXPECT_GE(received, previous + kReceiveProgressStep);
        previous = received;
        if (GetParam().lengthAnnounced) {
            // With a length, the estimate is the body size / 4 * 3, as if the whole body were
            // base64. The envelope and the CRLFs make it exceed the package.
            EXPECT_EQ(expected, body.size() / 4 * 3);
            EXPECT_GE(expected, package.size()) << "an estimate from above";
        } else {
            // Without a length there is nothing to estimate, and expected is 0.
            EXPECT_EQ(expected, 0u);
        }
    }

    // The observer belongs to that one call.
    observer.reports.clear();
    // Called without an observer: the one given to the previous call hears nothing more.
    ASSERT_EQ(getUpdate(&session->soap, server.url().c_str(), "", 3, response, package.size()),
              kServiceOk);
    EXPECT_TRUE(observer.reports.empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, ObservedPackageTest,
                         testing::Values(ObservedCase{"LengthAnnounced", true},
                                         ObservedCase{"LengthUnknown", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The bytes belong to the session: they stay valid after further calls.
TEST_F(ResponseTest, PackageBytesOutliveLaterCalls) {
    // The first call's bytes are read only after a news call on the same session.
    server.answerWith(updateAnswer("<result>QUJD</result>"));
    getUpdateResponse first;
    // Expected size 3 matches the 3 bytes that QUJD decodes to.
    ASSERT_EQ(getUpdate(&session->soap, server.url().c_str(), "", 1, first, 3), kServiceOk);
    std::string news;
    ASSERT_EQ(this->news(newsAnswer("<result>later</result>"), news), kServiceOk);
    // Reading through the stored pointer works only while the session still holds those bytes.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(first.bytes), first.size), "ABC");
}

}  // namespace
