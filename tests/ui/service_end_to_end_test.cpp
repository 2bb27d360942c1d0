// The launcher as the player meets it: the application's task starter and a
// real window, talking to the real local update service (or to nobody), from
// the start-up news request and the quiet update check to an update.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "app/task_starter.h"
#include "gui_test.h"
#include "support/recording_listener.h"
#include "support/zip_builder.h"
#include "tools/make-update/update_info_writer.h"
#include "update/installation_guard.h"
#include "update/pauses.h"
#include "webservice/local_service.h"
#include "webservice/news_text.h"
#include "webservice/session.h"
#include "webservice/time_limits.h"

namespace {

wxString page(const std::string& text) {
    const std::string wrapped = "<font color=white>" + text + "</font>";
    return wxString::From8BitData(wrapped.data(), wrapped.size());
}

std::string gameDat(const std::string& serverURL) {
    return "<game><gameId>7</gameId><gameIdCode>abc</gameIdCode><gameName>Demo Game</gameName>"
           "<version>1.0</version><serverURL>" +
           serverURL + "</serverURL><serverAction>act</serverAction></game>";
}

// An offer for version 1 clients; the launcher only reads it at start-up.
const char* const kOffer =
    "<idUpdate>3</idUpdate><version>1.1</version>"
    "<name>update-3.zip</name><size>100</size><crc>1</crc>"
    "<name>maps/the-shrouded-coast.map</name><size>10</size><crc>2</crc>";

enum class Service { Up, Down, NoGameDat };

struct StartCase {
    const char* name;
    Service service;
    const char* news;  // null: the service has no news file
    bool updateOffered;
    std::string mainPane;
    std::string buttons;  // "S" or "-" per button id: shown or hidden
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

// A window over the real local service, started from the test's own folder
// of news and offers.
class ServiceFrameTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        WebService::Session::initialiseTls();
        char pattern[] = "/tmp/launcher-ui-service-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        serviceFolder_ = pattern;
    }

    void TearDown() override {
        FrameTest::TearDown();
        service_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(serviceFolder_, ignored);
    }

    // `news`, `offer`: null for none.
    void startService(const char* news, const char* offer) {
        if (news != nullptr) writeFile(serviceFolder_ + "/news.html", news);
        if (offer != nullptr) writeFile(serviceFolder_ + "/updates/1.txt", offer);
        UpdateServiceOptions options;
        options.folder = serviceFolder_;
        service_ = std::make_unique<LocalService>(options);
        ASSERT_TRUE(service_->opened()) << service_->error();
    }

    std::string visibility() const {
        std::string shown;
        for (int id = LauncherFrame::kLaunchButton; id <= LauncherFrame::kExitButton; ++id)
            shown += frame->button(static_cast<LauncherFrame::ButtonId>(id))->IsShown() ? 'S' : '-';
        return shown;
    }

    // A click as the toolkit delivers it: from the button up to the frame.
    void click(LauncherFrame::ButtonId id) {
        auto* button = const_cast<wxBitmapButton*>(frame->button(id));
        wxCommandEvent event(wxEVT_BUTTON, id);
        event.SetEventObject(button);
        button->ProcessWindowEvent(event);
    }

    std::unique_ptr<LocalService> service_;
    std::string serviceFolder_;
};

class StartUpTest : public ServiceFrameTest, public testing::WithParamInterface<StartCase> {
protected:
    void startService(const StartCase& c) {
        ServiceFrameTest::startService(c.news, c.updateOffered ? kOffer : nullptr);
    }
};

TEST_P(StartUpTest, ShowsWhatTheServiceSaysAndTheButtonsThatFit) {
    const StartCase& c = GetParam();
    switch (c.service) {
        case Service::Up:
            startService(c);
            writeFile("Game.dat", gameDat(service_->url()));
            break;
        case Service::Down:
            // Port 1 on the loopback: nothing listens there.
            writeFile("Game.dat", gameDat("http://127.0.0.1:1/Harrowfield"));
            break;
        case Service::NoGameDat: break;
    }

    TaskStarter starter;  // as the application: the first listener
    openFrame();
    const wxString expected = page(c.mainPane);
    const bool settled = pumpUntil([&] {
        return frame->mainHtmlPane()->pageSource() == expected && visibility() == c.buttons;
    });
    EXPECT_TRUE(settled) << "main pane: " << frame->mainHtmlPane()->pageSource().utf8_string()
                         << "\nbuttons: " << visibility();
}

std::string repeated(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// 8,000 nested tables once crashed the window at every start.
const std::string kDeepNews =
    repeated("<table><tr><td>", 8000) + "Deep news" + repeated("</td></tr></table>", 8000);

INSTANTIATE_TEST_SUITE_P(
    Cases, StartUpTest,
    testing::Values(
        StartCase{"NewsAndAnUpdate", Service::Up, "<p>The <b>harbour</b>\nreopens.</p>", true,
                  "<p>The <b>harbour</b>\nreopens.</p>", "SSSSS"},
        StartCase{"DeeplyNestedNews", Service::Up, kDeepNews.c_str(), false,
                  WebService::boundNewsText(kDeepNews), "SS-SS"},
        StartCase{"NoNewsNoUpdate", Service::Up, nullptr, false,
                  "<h2 align=center >No news available<br>at the moment</h2>", "SS-SS"},
        StartCase{
            "ServiceDown", Service::Down, nullptr, false,
            "<h2>Unable to connect to server</h2><h3 align=center>Please try again later</h3>",
            "SS-SS"},
        StartCase{"NoGameDat", Service::NoGameDat, nullptr, false,
                  "<h2 align=center >Unable to load file: Game.dat</h2>", "S---S"}),
    [](const testing::TestParamInfo<StartCase>& info) { return info.param.name; });

// A game that would not start leaves the launcher open, and updating with
// it: the update button then installs the offered update.
TEST_F(ServiceFrameTest, AfterAFailedGameStartTheUpdateButtonInstallsTheUpdate) {
    Update::setPausesForTesting(0);
    Update::InstallationGuard::resetForTesting();
    writeFile("readme.txt", "Version 1.0");
    const std::vector<ZipEntry> entries = {{"readme.txt", "Version 1.1"},
                                           {"maps/the-shrouded-coast.map", "the coast"}};
    std::filesystem::create_directories(serviceFolder_ + "/packages");
    ASSERT_TRUE(writeZip(serviceFolder_ + "/packages/3.zip", entries));
    const std::string package = readFile(serviceFolder_ + "/packages/3.zip");
    std::vector<PublishedFile> files;
    for (const ZipEntry& entry : entries)
        files.push_back({entry.name, static_cast<uint32_t>(entry.data.size()),
                         static_cast<uint32_t>(crcOf(entry.data))});
    writeFile(serviceFolder_ + "/updates/1.txt",
              updateInfoText(3, "1.1",
                             {"update-3.zip", static_cast<uint32_t>(package.size()),
                              static_cast<uint32_t>(crcOf(package))},
                             files));
    startService(nullptr, nullptr);
    writeFile("Game.dat", gameDat(service_->url()));

    TaskStarter starter;
    openFrame();
    ASSERT_TRUE(pumpUntil([&] { return visibility() == "SSSSS"; })) << "the update is offered";

    // No game beside the launcher.
    const wxString failed = page("<h2 align=center>Unable to start game</h2>");
    click(LauncherFrame::kLaunchButton);
    ASSERT_TRUE(pumpUntil([&] { return frame->mainHtmlPane()->pageSource() == failed; }));

    EXPECT_EQ(visibility(), "SSSSS") << "still offering the update";

    click(LauncherFrame::kUpdateButton);
    const wxString current = page("<h2 align=center>No update available</h2>");
    EXPECT_TRUE(pumpUntil([&] { return frame->mainHtmlPane()->pageSource() == current; }, 60))
        << "main pane: " << frame->mainHtmlPane()->pageSource().utf8_string();
    EXPECT_EQ(readFile("readme.txt"), "Version 1.1");
    EXPECT_EQ(readFile("maps/the-shrouded-coast.map"), "the coast");
    EXPECT_NE(readFile("Game.dat").find("<version>1.1"), std::string::npos) << readFile("Game.dat");
    EXPECT_EQ(visibility(), "SS-SS");
}

}  // namespace

namespace {

std::string heading(const std::string& text) { return "<h2 align=center >" + text + "</h2>"; }

// Any 32 bytes make a key; no offer here is signed by its private half.
const char* const kUpdateKey =
    "<updateKey>AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=</updateKey>";

struct RefusedOffer {
    const char* name;
    const char* offer;
    bool signedInstallation;  // Game.dat holds an update key
    std::string reason;
};
void PrintTo(const RefusedOffer& c, std::ostream* os) { *os << c.name; }

class RefusedOfferTest : public ServiceFrameTest,
                         public testing::WithParamInterface<RefusedOffer> {};

// Whatever the start-up check refuses leaves the installed game playable and
// updatable, the news in place and the reason in the detail pane. An update
// that the player starts hides the buttons while it runs and gives them back
// when it ends, failed as it is.
TEST_P(RefusedOfferTest, KeepsTheGamePlayableAndSaysWhy) {
    const RefusedOffer& c = GetParam();
    startService("<p>The harbour reopens.</p>", c.offer);
    std::string game = gameDat(service_->url());
    if (c.signedInstallation) game.insert(game.find("</game>"), kUpdateKey);
    writeFile("Game.dat", game);

    TaskStarter starter;
    openFrame();
    const wxString news = page("<p>The harbour reopens.</p>");
    const wxString why = page(heading(c.reason));
    const bool started = pumpUntil(
        [&] { return frame->detailHtmlPane()->pageSource() == why && visibility() == "SS-SS"; });
    EXPECT_TRUE(started) << "detail pane: " << frame->detailHtmlPane()->pageSource().utf8_string()
                         << "\nbuttons: " << visibility();
    EXPECT_EQ(frame->mainHtmlPane()->pageSource(), news);

    click(LauncherFrame::kUpdateButton);
    EXPECT_EQ(visibility(), "----S");
    const wxString failed = page("<h2 align=center>An error occurred.</h2>");
    const bool ended = pumpUntil(
        [&] { return frame->mainHtmlPane()->pageSource() == failed && visibility() == "SS-SS"; });
    EXPECT_TRUE(ended) << "main pane: " << frame->mainHtmlPane()->pageSource().utf8_string()
                       << "\nbuttons: " << visibility();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedOfferTest,
    testing::Values(RefusedOffer{"Unreadable", "no update information at all", false,
                                 "Update information unreadable"},
                    RefusedOffer{"NameOutsideTheInstallation",
                                 "<idUpdate>3</idUpdate><version>1.1</version>"
                                 "<name>../update-3.zip</name><size>100</size><crc>1</crc>"
                                 "<name>readme.txt</name><size>10</size><crc>2</crc>",
                                 false, "Update information unreadable"},
                    RefusedOffer{"Unsigned", kOffer, true, "Update signature invalid"}),
    [](const testing::TestParamInfo<RefusedOffer>& info) { return info.param.name; });

}  // namespace

namespace {

class SilentServiceTest : public ServiceFrameTest {
protected:
    void TearDown() override {
        WebService::resetTimeLimitsForTesting();
        if (listener_ >= 0) close(listener_);
        ServiceFrameTest::TearDown();
    }

    // A service that takes every connection and every request and never
    // answers: the system accepts for it, and nobody reads.
    std::string silentService() {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(listener_, 16) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return {};
        return "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/Harrowfield";
    }

    int listener_ = -1;
};

// While a service call waits on a service that says nothing, the window
// goes on, and the exit button closes it at once.
TEST_F(SilentServiceTest, WindowStaysResponsiveAndExitsAtOnce) {
    WebService::setTimeLimitsForTesting({std::chrono::milliseconds(1000),
                                         std::chrono::milliseconds(3000),
                                         std::chrono::milliseconds(6000), 1024});
    const std::string url = silentService();
    ASSERT_FALSE(url.empty());
    writeFile("Game.dat", gameDat(url));
    RecordingListener recorder;
    {
        TaskStarter starter;
        openFrame();
        EXPECT_TRUE(pumpUntil([&] {
            return frame->mainHtmlPane()->pageSource() ==
                   page("<h2 align=center >Checking for news</h2>");
        }));
        const auto start = std::chrono::steady_clock::now();
        click(LauncherFrame::kExitButton);
        EXPECT_TRUE(pumpUntil([] {
            wxTheApp->ProcessIdle();
            return wxTopLevelWindows.GetCount() == 0u;
        }));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        frame = nullptr;
    }
    // The news task, never awaited, ends by its time limit; nothing of it
    // may reach a later test.
    EXPECT_TRUE(pumpUntil([&] {
        for (const auto& entry : recorder.messages())
            if (entry.first == MSG_CONNECT_FAILED) return true;
        return false;
    }));
}

}  // namespace
