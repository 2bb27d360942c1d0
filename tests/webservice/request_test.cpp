// What the client puts on the wire, byte for byte: HTTP head, envelope and
// the value texts of every parameter type.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>

#include "webservice/raw_http_server.h"
#include "webservice/service.h"
#include "webservice/service_status.h"
#include "webservice/service_test_support.h"

namespace {

using namespace WebService;

// The path of the server's default url(), so headFor can write the request line the client should
// send.
const char* const kPath = "/Harrowfield/QuillFasternSessionFacade";

// The exact body of a request: the XML declaration, then the envelope with its five namespace
// declarations in this order, then the operation element. LAUNCHER_SERVICE_NAMESPACE sits between
// adjacent string literals, so it must expand to a literal itself.
std::string envelopeAround(const std::string& requestElement) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") +
           "<SOAP-ENV:Envelope"
           " xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\""
           " xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\""
           " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
           " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
           " xmlns:kestrelon1=\"" LAUNCHER_SERVICE_NAMESPACE
           "\">"
           "<SOAP-ENV:Body>" +
           requestElement + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// Header order, spacing and the quoted action are all compared byte for byte, and `length` is the
// body's size in bytes.
std::string headFor(const std::string& host, const std::string& action, size_t length) {
    return std::string("POST ") + kPath + " HTTP/1.1\r\n" + "Host: " + host + "\r\n" +
           "User-Agent: gSOAP/2.8\r\n" + "Content-Type: text/xml; charset=utf-8\r\n" +
           "Content-Length: " + std::to_string(length) + "\r\n" + "Connection: close\r\n" +
           "SOAPAction: \"" + action + "\"\r\n\r\n";
}

class RequestTest : public testing::Test {
protected:
    // Every test here needs the listener, so a failed bind stops the test before any call is made.
    void SetUp() override { ASSERT_TRUE(server.listening()); }

    // The server sits on a free port, so the expected Host header carries that port.
    std::string host() const { return "127.0.0.1:" + std::to_string(server.port()); }

    // The request that one getNews call with these values sends.
    std::string newsRequest(const std::string& gameId, float version) {
        // Uses a fresh session for each call, with a fixed empty action and platform name. Returns
        // the newest recorded request, or an empty string when none arrived; the empty string then
        // fails the comparison.
        auto session = newSession();
        getNewsResponse response;
        getNews(&session->soap, server.url().c_str(), "", gameId, kPlatformName, version, response);
        const auto requests = server.requests();
        return requests.empty() ? std::string() : requests.back();
    }

    // Just the text of one parameter element of a request.
    static std::string elementText(const std::string& request, const std::string& name) {
        // Takes the text between the first start tag and the first end tag of that name.
        // "(missing)" differs from every expected text, so an absent element cannot pass for the
        // Empty case.
        const std::string open = "<" + name + ">";
        const size_t begin = request.find(open);
        const size_t end = request.find("</" + name + ">");
        if (begin == std::string::npos || end == std::string::npos) return "(missing)";
        return request.substr(begin + open.size(), end - begin - open.size());
    }

    RawHttpServer server;
};

// --- All four operations, whole requests ----------------------------------

struct OperationCase {
    const char* name;
    // Each operation is wrapped behind one signature, so a single test body checks all four.
    std::function<int(struct soap*, const char* url, const char* action)> call;
    const char* requestElement;
};
void PrintTo(const OperationCase& c, std::ostream* os) { *os << c.name; }

class OperationRequestTest : public RequestTest,
                             public testing::WithParamInterface<OperationCase> {};

TEST_P(OperationRequestTest, SendsExactlyTheServiceLayout) {
    auto session = newSession();
    // The default answer has no response element, so the call fails; only what it sent is checked.
    const int status = GetParam().call(&session->soap, server.url().c_str(), "urn:act");
    EXPECT_NE(status, kServiceOk) << "the canned answer has no response element";

    const std::string body = envelopeAround(GetParam().requestElement);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // Exactly one request was recorded, and it must equal the expected head and body with nothing
    // added.
    EXPECT_EQ(requests[0], headFor(host(), "urn:act", body.size()) + body);
}

const OperationCase kOperations[] = {
    {"isUpdateAvailable",
     [](struct soap* soap, const char* url, const char* action) {
         isUpdateAvailableResponse response;
         return isUpdateAvailable(soap, url, action, "game7", "Windows", 1.5f, response);
     },
     "<kestrelon1:isUpdateAvailable><String_1>game7</String_1><String_2>Windows</String_2>"
     "<Float_3>1.5</Float_3></kestrelon1:isUpdateAvailable>"},
    {"getUpdate",
     [](struct soap* soap, const char* url, const char* action) {
         getUpdateResponse response;
         // The trailing 0 is the expected package size, which does not appear in the request; -42
         // shows that a negative integer goes out with its sign.
         return getUpdate(soap, url, action, -42, response, 0);
     },
     "<kestrelon1:getUpdate><Integer_1>-42</Integer_1></kestrelon1:getUpdate>"},
    {"getNews",
     [](struct soap* soap, const char* url, const char* action) {
         getNewsResponse response;
         // 2.0f is written "2": a whole float carries no decimal point.
         return getNews(soap, url, action, "game7", "Windows", 2.0f, response);
     },
     "<kestrelon1:getNews><String_1>game7</String_1><String_2>Windows</String_2>"
     "<Float_3>2</Float_3></kestrelon1:getNews>"},
    {"setLogError",
     [](struct soap* soap, const char* url, const char* action) {
         setLogErrorResponse response;
         return setLogError(soap, url, action, 17, 1.1f, "Update crc different from update info",
                            response);
     },
     "<kestrelon1:setLogError><Integer_1>17</Integer_1><Float_2>1.1</Float_2>"
     "<String_3>Update crc different from update info</String_3></kestrelon1:setLogError>"},
};

INSTANTIATE_TEST_SUITE_P(AllOperations, OperationRequestTest, testing::ValuesIn(kOperations),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Texts ---------------------------------------------------------------

struct TextCase {
    const char* name;
    std::string text;
    const char* sent;
};
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class TextEscapingTest : public RequestTest, public testing::WithParamInterface<TextCase> {};

TEST_P(TextEscapingTest, GoesOutAsLatin1WithReferences) {
    // The text travels as the game id, so it appears in String_1.
    EXPECT_EQ(elementText(newsRequest(GetParam().text, 1.0f), "String_1"), GetParam().sent);
}

// Of the characters tried, &, <, > and the line breaks become references. The bytes from 128 up
// that are tried each become a decimal reference to their own value, the highest byte as &#255;.
// Quotes, apostrophe, tab and semicolon pass as they are.
const TextCase kTexts[] = {
    {"Plain", "demo", "demo"},
    {"Empty", "", ""},
    {"Ampersand", "a&b", "a&amp;b"},
    {"AngleBrackets", "<br>", "&lt;br&gt;"},
    {"LineFeed", "a\nb", "a&#xA;b"},
    {"CarriageReturn", "a\rb", "a&#xD;b"},
    {"LatinSmallEAcute", "caf\xE9", "caf&#233;"},
    {"LowestHighByte", "\x80", "&#128;"},
    {"HighestByte", "\xFF", "&#255;"},
    {"QuotesAndTabAsTheyAre", "\"'\t;", "\"'\t;"},
    {"EndsAtTheFirstNul", std::string("ab\0cd", 5), "ab"},
};

INSTANTIATE_TEST_SUITE_P(Table, TextEscapingTest, testing::ValuesIn(kTexts),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Floats ----------------------------------------------------------------

struct FloatCase {
    const char* name;
    float value;
    const char* sent;
};
void PrintTo(const FloatCase& c, std::ostream* os) { *os << c.name; }

class FloatFormatTest : public RequestTest, public testing::WithParamInterface<FloatCase> {};

TEST_P(FloatFormatTest, GoesOutWithPercentG) {
    // The version travels in Float_3 of getNews.
    EXPECT_EQ(elementText(newsRequest("g", GetParam().value), "Float_3"), GetParam().sent);
}

// Floats go out with six significant digits and an upper-case E, so 1234567 rounds to 1.23457E+06.
// 0.00001 takes exponent form because its exponent, -5, is below -4. The largest finite float
// already goes out as INF, while 1e38 is still written as a number.
const FloatCase kFloats[] = {
    {"OnePointOne", 1.1f, "1.1"},
    {"Two", 2.0f, "2"},
    {"Zero", 0.0f, "0"},
    {"Negative", -1.5f, "-1.5"},
    {"SixDigitsThenExponent", 1234567.0f, "1.23457E+06"},
    {"SmallStillPlain", 0.0001f, "0.0001"},
    {"SmallerInExponentForm", 0.00001f, "1E-05"},
    {"LargeBelowTheLargestFloat", 1e38f, "1E+38"},
    {"LargestFloat", FLT_MAX, "INF"},
    {"NegativeLargestFloat", -FLT_MAX, "-INF"},
    {"Infinity", std::numeric_limits<float>::infinity(), "INF"},
    {"NegativeInfinity", -std::numeric_limits<float>::infinity(), "-INF"},
    {"NotANumber", std::numeric_limits<float>::quiet_NaN(), "NaN"},
};

INSTANTIATE_TEST_SUITE_P(Table, FloatFormatTest, testing::ValuesIn(kFloats),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Endpoint --------------------------------------------------------------

// For an empty address the SOAP library talks over the process's standard
// streams, and waits on them without a limit: a Game.dat naming no service
// must not make the updater read its terminal.
struct EndpointCase {
    const char* name;
    const char* endpoint;
};
void PrintTo(const EndpointCase& c, std::ostream* os) { *os << c.name; }

class EndpointTest : public testing::TestWithParam<EndpointCase> {};

// The pipe holds a complete answer and its write end is closed, so anything reading standard input
// gets that answer and then end of file, never a wait. The amount left unread afterwards shows
// whether the call touched it.
TEST_P(EndpointTest, OtherThanAWebAddressIsNeverCalled) {
    // Standard input holds an answer that a call reading it would take.
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    const std::string waiting = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
    ASSERT_EQ(write(input[1], waiting.data(), waiting.size()),
              static_cast<ssize_t>(waiting.size()));
    close(input[1]);
    // Saved so that the real standard input can be put back for the tests that follow.
    const int savedInput = dup(STDIN_FILENO);
    ASSERT_GE(dup2(input[0], STDIN_FILENO), 0);

    auto session = newSession();
    setLogErrorResponse response;
    const int status =
        setLogError(&session->soap, GetParam().endpoint, "", 7, 1.0f, "text", response);

    // Put back before any expectation is checked, so a failing case does not leave the process
    // reading the pipe.
    dup2(savedInput, STDIN_FILENO);
    close(savedInput);
    char left[256];
    // The buffer is larger than the answer, so one read returns all that is left.
    const ssize_t unread = read(input[0], left, sizeof left);
    close(input[0]);
    EXPECT_NE(status, kServiceOk);
    EXPECT_EQ(unread, static_cast<ssize_t>(waiting.size())) << "the call read standard input";
}

// Besides an empty address, a host and path without a scheme and an address with another scheme
// must be turned down in the same way.
INSTANTIATE_TEST_SUITE_P(Table, EndpointTest,
                         testing::Values(EndpointCase{"Empty", ""},
                                         EndpointCase{"NoScheme", "127.0.0.1:9/service"},
                                         EndpointCase{"OtherScheme", "ftp://127.0.0.1:9/service"}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Head ------------------------------------------------------------------

TEST_F(RequestTest, EmptyAndMissingActionsBothSendTwoQuotes) {
    // The same session makes both calls. Either way, `SOAPAction: ""` must be the last header,
    // directly before the blank line.
    auto session = newSession();
    getNewsResponse response;
    getNews(&session->soap, server.url().c_str(), "", "g", kPlatformName, 1.0f, response);
    getNews(&session->soap, server.url().c_str(), nullptr, "g", kPlatformName, 1.0f, response);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests)
        EXPECT_NE(request.find("\r\nSOAPAction: \"\"\r\n\r\n"), std::string::npos) << request;
}

TEST_F(RequestTest, ActionGoesOutInQuotes) {
    auto session = newSession();
    getNewsResponse response;
    // The action goes out verbatim between double quotes, the '#' included.
    getNews(&session->soap, server.url().c_str(), "http://example.invalid/news#get", "g",
            kPlatformName, 1.0f, response);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find("\r\nSOAPAction: \"http://example.invalid/news#get\"\r\n"),
              std::string::npos);
}

TEST_F(RequestTest, NoCompressionIsOffered) {
    // The head asks for no compressed answer and sends the body in one piece, not in chunks.
    const std::string request = newsRequest("g", 1.0f);
    ASSERT_FALSE(request.empty());
    EXPECT_EQ(request.find("Accept-Encoding"), std::string::npos);
    EXPECT_EQ(request.find("Transfer-Encoding"), std::string::npos);
}

TEST_F(RequestTest, NothingFollowsTheClosingEnvelopeTag) {
    // The body ends exactly at the closing tag, with no newline after it.
    const std::string request = newsRequest("g", 1.0f);
    const std::string end = "</SOAP-ENV:Envelope>";
    ASSERT_GE(request.size(), end.size());
    EXPECT_EQ(request.substr(request.size() - end.size()), end);
}

// The Host header names port 80 only by leaving it out. Binding port 80
// needs privileges (CI runs as root); elsewhere the case is skipped.
TEST(HostHeaderTest, PortEightyIsLeftOut) {
    // Asks for port 80. Without the privilege the bind fails, and listening() then reports it.
    RawHttpServer server(80);
    if (!server.listening()) GTEST_SKIP() << "127.0.0.1:80 is not available here";
    auto session = newSession();
    getNewsResponse response;
    // The address names no port, so the connection goes to 80 and the Host header must carry no
    // port either.
    getNews(&session->soap, ("http://127.0.0.1" + std::string(kPath)).c_str(), "", "g",
            kPlatformName, 1.0f, response);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find("\r\nHost: 127.0.0.1\r\n"), std::string::npos) << requests[0];
}

TEST_F(RequestTest, OtherPortsAreNamed) {
    const std::string request = newsRequest("g", 1.0f);
    // Any port other than 80 must appear in the Host header after a colon.
    EXPECT_NE(request.find("\r\nHost: " + host() + "\r\n"), std::string::npos) << request;
}

}  // namespace
