// The launcher as the player meets it: the application's task starter and a
// real window, talking to the real local update service (or to nobody), from
// the start-up news request and the quiet update check to an update.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/task_starter.h"
#include "gui_test.h"
#include "support/zip_builder.h"
#include "tools/make-update/update_info_writer.h"
#include "update/installation_guard.h"
#include "update/pauses.h"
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

    void startService() {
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
        if (c.news != nullptr) writeFile(serviceFolder_ + "/news.html", c.news);
        if (c.updateOffered) writeFile(serviceFolder_ + "/updates/1.txt", kOffer);
        ServiceFrameTest::startService();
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
    startService();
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
