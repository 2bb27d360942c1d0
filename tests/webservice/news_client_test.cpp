// The news task end to end through the hub: what one news request posts,
// for every way it can go.
#include "app/tasks.h"
#include "support/recording_listener.h"
#include "support/temp_folder.h"
#include "webservice/raw_http_server.h"
#include "webservice/service_test_support.h"

namespace {

using Entry = RecordingListener::Entry;

// Builds a Game.dat with CRLF line ends; only version, gameName and gameIdCode vary, and an empty
// serverUrl makes the file incomplete.
std::string gameDat(const std::string& serverUrl, const std::string& version = "1.5",
                    const std::string& gameName = "Demo Game",
                    const std::string& gameIdCode = "DG-0001") {
    return "<?xml version=\"1.0\"?>\r\n<game>\r\n<gameId>demo</gameId>\r\n<gameIdCode>" +
           gameIdCode + "</gameIdCode>\r\n<gameName>" + gameName + "</gameName>\r\n<version>" +
           version + "</version>\r\n<serverURL>" + serverUrl +
           "</serverURL>\r\n<serverAction>update</serverAction>\r\n</game>\r\n";
}

// Wraps the result elements in a getNews response inside a SOAP envelope and a whole HTTP answer.
std::string newsAnswer(const std::string& inside) {
    return RawHttpServer::response(
        soapAnswer("<ns1:getNewsResponse>" + inside + "</ns1:getNewsResponse>"));
}

const Entry kChecking{MSG_STATUS, "Checking for news"};
const Entry kCaption{MSG_VERSION_TEXT, "Demo Game v. 1.5"};
const Entry kConnectFailed{MSG_CONNECT_FAILED, ""};

class NewsTaskTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        ASSERT_TRUE(server.listening());
    }

    void TearDown() override {
        // The test that forces TLS preparation to fail never switches it back, so it is reset here
        // after every test.
        WebService::Session::setTlsPreparationFailsForTesting(false);
        TempFolderTest::TearDown();
    }

    // One news request as the task starter runs it.
    std::vector<Entry> runNewsTask() {
        // Created before the task runs so that it records every message the task posts; the
        // messages are read as soon as newsTask returns.
        RecordingListener recorder;
        newsTask(nullptr);
        return recorder.messages();
    }

    RawHttpServer server;
};

TEST_F(NewsTaskTest, ServiceAnswerReachesTheWindowUnchanged) {
    writeFile("Game.dat", gameDat(server.url()));
    // Entity escapes, a character reference for carriage return and a CDATA section are all
    // undone, giving <h1>News</h1>, then CR LF, then <br>.
    server.answerWith(
        newsAnswer("<result>&lt;h1&gt;News&lt;/h1&gt;&#xD;\n<![CDATA[<br>]]></result>"));
    EXPECT_EQ(runNewsTask(),
              (std::vector<Entry>{kChecking, kCaption, {MSG_NEWS, "<h1>News</h1>\r\n<br>"}}));
}

TEST_F(NewsTaskTest, AsksForTheNewsOfThisGameVersionAndPlatform) {
    writeFile("Game.dat", gameDat(server.url()));
    server.answerWith(newsAnswer("<result>x</result>"));
    runNewsTask();
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find("\r\nSOAPAction: \"update\"\r\n"), std::string::npos);
    // The game's id demo, the platform name and version 1.5 as a float are the request's
    // arguments.
    EXPECT_NE(requests[0].find("<kestrelon1:getNews><String_1>demo</String_1><String_2>Windows"
                               "</String_2><Float_3>1.5</Float_3></kestrelon1:getNews>"),
              std::string::npos)
        << requests[0];
}

TEST_F(NewsTaskTest, EmptyNewsIsPostedAsEmptyText) {
    writeFile("Game.dat", gameDat(server.url()));
    server.answerWith(newsAnswer("<result></result>"));
    EXPECT_EQ(runNewsTask(), (std::vector<Entry>{kChecking, kCaption, {MSG_NEWS, ""}}));
}

TEST_F(NewsTaskTest, ServiceDownIsAConnectionFailure) {
    // A port where nothing accepts, so the call fails to connect.
    RefusingPort nobodyListens;
    writeFile("Game.dat", gameDat(nobodyListens.url()));
    EXPECT_EQ(runNewsTask(), (std::vector<Entry>{kChecking, kCaption, kConnectFailed}));
}

TEST_F(NewsTaskTest, FaultFromTheServiceIsAConnectionFailure) {
    writeFile("Game.dat", gameDat(server.url()));
    // A SOAP fault under status 500 is posted the same way as no connection at all.
    server.answerWith(RawHttpServer::response(
        soapAnswer("<env:Fault><faultcode>env:Server</faultcode><faultstring>down</faultstring>"
                   "</env:Fault>"),
        "500 Internal Server Error"));
    EXPECT_EQ(runNewsTask(), (std::vector<Entry>{kChecking, kCaption, kConnectFailed}));
}

TEST_F(NewsTaskTest, MissingGameDatEndsTheRequestQuietly) {
    // Without Game.dat no caption is posted and no request is made.
    EXPECT_EQ(runNewsTask(),
              (std::vector<Entry>{kChecking, {MSG_STATUS, "Unable to load file: Game.dat"}}));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(NewsTaskTest, IncompleteGameDatEndsTheRequestAfterItsMessage) {
    // The caption is still posted before the field error, since the name and version were read.
    writeFile("Game.dat", gameDat(""));
    EXPECT_EQ(
        runNewsTask(),
        (std::vector<Entry>{
            kChecking, kCaption, {MSG_STATUS, "Error in file: Game.dat,<br>Missing data field"}}));
}

TEST_F(NewsTaskTest, FailedTlsPreparationFailsWithoutConnecting) {
    WebService::Session::setTlsPreparationFailsForTesting(true);
    writeFile("Game.dat", gameDat(server.url()));
    EXPECT_EQ(runNewsTask(), (std::vector<Entry>{kChecking, kCaption, kConnectFailed}));
    EXPECT_TRUE(server.requests().empty()) << "no connection, even for http";
}

TEST_F(NewsTaskTest, VersionZeroIsSentWithoutCaption) {
    // Version 0 posts no caption, yet the request is still sent and carries 0.
    writeFile("Game.dat", gameDat(server.url(), "0"));
    server.answerWith(newsAnswer("<result>x</result>"));
    EXPECT_EQ(runNewsTask(), (std::vector<Entry>{kChecking, {MSG_NEWS, "x"}}));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find("<Float_3>0</Float_3>"), std::string::npos);
}

// Each request reads Game.dat again; what is never sent does not matter.
TEST_F(NewsTaskTest, EachRequestReadsGameDatAfresh) {
    server.answerWith(newsAnswer("<result>x</result>"));
    writeFile("Game.dat", gameDat(server.url(), "1.5", "Demo Game", "DG-0001"));
    EXPECT_EQ(runNewsTask(), (std::vector<Entry>{kChecking, kCaption, {MSG_NEWS, "x"}}));
    // A new name shows in the caption at once, while the third run changes only the version, which
    // does reach the request.
    writeFile("Game.dat", gameDat(server.url(), "1.5", "Another Name", "XX-9999"));
    EXPECT_EQ(runNewsTask(),
              (std::vector<Entry>{
                  kChecking, {MSG_VERSION_TEXT, "Another Name v. 1.5"}, {MSG_NEWS, "x"}}));
    writeFile("Game.dat", gameDat(server.url(), "2.5"));
    runNewsTask();
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0], requests[1]) << "gameName and gameIdCode change no request";
    EXPECT_NE(requests[2].find("<Float_3>2.5</Float_3>"), std::string::npos);
}

}  // namespace
