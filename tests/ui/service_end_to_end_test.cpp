// The launcher as the player meets it at start: the application's task
// starter and a real window, talking to the real local update service (or to
// nobody), from the start-up news request to the quiet update check.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/task_starter.h"
#include "gui_test.h"
#include "webservice/local_service.h"
#include "webservice/session.h"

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

class StartUpTest : public FrameTest, public testing::WithParamInterface<StartCase> {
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

    void startService(const StartCase& c) {
        if (c.news != nullptr) writeFile(serviceFolder_ + "/news.html", c.news);
        if (c.updateOffered) writeFile(serviceFolder_ + "/updates/1.txt", kOffer);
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

    std::unique_ptr<LocalService> service_;
    std::string serviceFolder_;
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

INSTANTIATE_TEST_SUITE_P(
    Cases, StartUpTest,
    testing::Values(
        StartCase{"NewsAndAnUpdate", Service::Up, "<p>The <b>harbour</b>\nreopens.</p>", true,
                  "<p>The <b>harbour</b>\nreopens.</p>", "SSSSS"},
        StartCase{"NoNewsNoUpdate", Service::Up, nullptr, false,
                  "<h2 align=center >No news available<br>at the moment</h2>", "SS-SS"},
        StartCase{
            "ServiceDown", Service::Down, nullptr, false,
            "<h2>Unable to connect to server</h2><h3 align=center>Please try again later</h3>",
            "SS-SS"},
        StartCase{"NoGameDat", Service::NoGameDat, nullptr, false,
                  "<h2 align=center >Unable to load file: Game.dat</h2>", "S---S"}),
    [](const testing::TestParamInfo<StartCase>& info) { return info.param.name; });

}  // namespace
