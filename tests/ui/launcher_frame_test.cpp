// The launcher window in a real toolkit application, driven through the hub
// as the tasks drive it: from task threads, with the effects run by the GUI
// thread's event pump.
#include "ui/launcher_frame.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <wx/timer.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <thread>

#include "app/notifier.h"
#include "gui_test.h"
#include "support/recording_listener.h"
#include "update/installation_guard.h"

namespace {

using Button = LauncherFrame::ButtonId;
const Button kAllButtons[] = {LauncherFrame::kLaunchButton, LauncherFrame::kUpdateButton,
                              LauncherFrame::kUpdateAvailableButton, LauncherFrame::kNewsButton,
                              LauncherFrame::kExitButton};

// A pane's whole page for `text`, as the window wraps it.
wxString page(const std::string& text) {
    const std::string wrapped = "<font color=white>" + text + "</font>";
    return wxString::From8BitData(wrapped.data(), wrapped.size());
}

void makeExecutable(const std::string& path) { chmod(path.c_str(), 0755); }

int countCode(const std::vector<RecordingListener::Entry>& messages, int code) {
    int n = 0;
    for (const auto& m : messages)
        if (m.first == code) ++n;
    return n;
}

class LauncherFrameTest : public FrameTest {
protected:
    wxBitmapButton* button(Button id) const {
        return const_cast<wxBitmapButton*>(frame->button(id));
    }

    // "S" or "-" per button, in id order: shown or hidden.
    std::string visibility() const {
        std::string shown;
        for (Button id : kAllButtons) shown += button(id)->IsShown() ? 'S' : '-';
        return shown;
    }

    void setVisibility(const std::string& shown) {
        for (Button id : kAllButtons) button(id)->Show(shown[id] == 'S');
    }

    // A click as the toolkit delivers it: from the button up to the frame.
    void click(Button id) {
        wxCommandEvent event(wxEVT_BUTTON, id);
        event.SetEventObject(button(id));
        button(id)->ProcessWindowEvent(event);
    }

    static void postFromTask(int code, const std::string& text = "") {
        onTaskThread([&] { Notifier::instance()->post(code, text); });
    }

    enum class LoopEnd { ByApplication, ByTest, TimedOut };
    friend void PrintTo(LoopEnd end, std::ostream* out) {
        *out << (end == LoopEnd::ByApplication ? "ended by the application"
                 : end == LoopEnd::ByTest      ? "ended by the test"
                                               : "timed out");
    }

    // Runs the application's main event loop, as the launcher does, with
    // `start` as its first event. The test ends the loop itself once
    // `testDone` holds; otherwise something in the window ended it.
    LoopEnd runMainLoop(
        const std::function<void()>& start,
        const std::function<bool()>& testDone = [] { return false; }, int seconds = 10) {
        std::optional<LoopEnd> end;
        wxTimer poll;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            if (end) return;
            if (testDone()) {
                end = LoopEnd::ByTest;
            } else if (std::chrono::steady_clock::now() > deadline) {
                end = LoopEnd::TimedOut;
            } else {
                return;
            }
            wxTheApp->ExitMainLoop();
        });
        poll.Start(20);
        wxTheApp->CallAfter(start);
        wxTheApp->MainLoop();
        poll.Stop();
        return end.value_or(LoopEnd::ByApplication);
    }
};

// ---------------------------------------------------------------- building

TEST_F(LauncherFrameTest, OpensWithLayoutWelcomeAndOneNewsRequest) {
    RecordingListener recorder;
    openFrame();

    EXPECT_EQ(frame->GetTitle(), "Game Launcher");
    EXPECT_EQ(frame->GetSize(), wxSize(645, 510));
    EXPECT_FALSE(frame->HasFlag(wxRESIZE_BORDER));
    EXPECT_FALSE(frame->HasFlag(wxMINIMIZE_BOX));
    EXPECT_FALSE(frame->HasFlag(wxMAXIMIZE_BOX));
    EXPECT_TRUE(frame->HasFlag(wxCLOSE_BOX));

    // Ids, places and pictures of the five buttons.
    struct Expected {
        Button id;
        wxPoint position;
        const char* picture;
    };
    const Expected buttons[] = {
        {LauncherFrame::kLaunchButton, {502, 170}, "launcherData/launch.jpg"},
        {LauncherFrame::kUpdateButton, {502, 200}, "launcherData/update.jpg"},
        {LauncherFrame::kUpdateAvailableButton, {520, 365}, "launcherData/updateAvail.jpg"},
        {LauncherFrame::kNewsButton, {502, 233}, "launcherData/news.jpg"},
        {LauncherFrame::kExitButton, {502, 265}, "launcherData/exit.jpg"},
    };
    for (const Expected& e : buttons) {
        SCOPED_TRACE(e.picture);
        EXPECT_EQ(button(e.id)->GetId(), e.id);
        EXPECT_EQ(button(e.id)->GetPosition(), e.position);
        const wxImage shown = button(e.id)->GetBitmapLabel().ConvertToImage();
        const wxImage file(e.picture, wxBITMAP_TYPE_JPEG);
        ASSERT_TRUE(shown.IsOk());
        ASSERT_EQ(shown.GetSize(), file.GetSize());
        EXPECT_EQ(0, memcmp(shown.GetData(), file.GetData(),
                            static_cast<size_t>(file.GetWidth()) * file.GetHeight() * 3));
    }

    EXPECT_EQ(frame->mainHtmlPane()->GetRect(), wxRect(40, 80, 420, 280));
    EXPECT_EQ(frame->detailHtmlPane()->GetRect(), wxRect(40, 350, 420, 50));
    EXPECT_EQ(frame->versionHtmlPane()->GetRect(), wxRect(490, 400, 170, 50));
    for (const myTransparentHtmlWindow* pane :
         {frame->mainHtmlPane(), frame->detailHtmlPane(), frame->versionHtmlPane()}) {
        EXPECT_EQ(pane->GetName(), "htmlWindow");
        EXPECT_TRUE(pane->HasFlag(wxHW_NO_SELECTION));
        EXPECT_TRUE(pane->IsKindOf(wxCLASSINFO(wxHtmlWindow)));
        EXPECT_STREQ(pane->GetClassInfo()->GetClassName(), L"myTransparentHtmlWindow");
    }

    EXPECT_EQ(frame->mainHtmlPane()->pageSource(), page("<H1 align=center>Welcome</H1>"));
    EXPECT_EQ(visibility(), "S---S") << "update and news hidden by the start-up news request";
    EXPECT_EQ(recorder.messages(), (std::vector<RecordingListener::Entry>{{MSG_FETCH_NEWS, ""}}));
    EXPECT_TRUE(log().errors().empty());
}

// Which picture is broken, and how.
struct BrokenPicture {
    const char* path;
    bool missing;  // otherwise present but not a picture
};

void PrintTo(const BrokenPicture& p, std::ostream* out) {
    *out << p.path << (p.missing ? " missing" : " not a picture");
}

class BrokenPictureTest : public LauncherFrameTest,
                          public testing::WithParamInterface<BrokenPicture> {};

// Pictures load in this order and loading stops at the first failure.
const char* const kLoadOrder[] = {"launcherData/background.jpg",  "launcherData/news.jpg",
                                  "launcherData/launch.jpg",      "launcherData/update.jpg",
                                  "launcherData/updateAvail.jpg", "launcherData/exit.jpg"};

TEST_P(BrokenPictureTest, ReportsOnceAndOpensWithThePicturesBeforeIt) {
    const BrokenPicture broken = GetParam();
    if (broken.missing) {
        std::filesystem::remove(broken.path);
    } else {
        writeFile(broken.path, "not a picture");
    }
    openFrame();

    EXPECT_TRUE(frame->IsShown());
    EXPECT_EQ(log().count("Can't load interface images"), 1);
    EXPECT_EQ(visibility(), "S---S");

    const bool loaded[] = {
        frame->background().IsOk(),
        button(LauncherFrame::kNewsButton)->GetBitmapLabel().IsOk(),
        button(LauncherFrame::kLaunchButton)->GetBitmapLabel().IsOk(),
        button(LauncherFrame::kUpdateButton)->GetBitmapLabel().IsOk(),
        button(LauncherFrame::kUpdateAvailableButton)->GetBitmapLabel().IsOk(),
        button(LauncherFrame::kExitButton)->GetBitmapLabel().IsOk(),
    };
    bool reachedBroken = false;
    for (int i = 0; i < 6; ++i) {
        reachedBroken = reachedBroken || std::string(kLoadOrder[i]) == broken.path;
        EXPECT_EQ(loaded[i], !reachedBroken) << kLoadOrder[i];
    }

    // The window still takes messages.
    postFromTask(MSG_STATUS, "Checking for news");
    drainEvents();
    EXPECT_EQ(frame->mainHtmlPane()->pageSource(),
              page("<h2 align=center >Checking for news</h2>"));
}

INSTANTIATE_TEST_SUITE_P(EachPicture, BrokenPictureTest,
                         testing::Values(BrokenPicture{"launcherData/background.jpg", true},
                                         BrokenPicture{"launcherData/news.jpg", true},
                                         BrokenPicture{"launcherData/launch.jpg", false},
                                         BrokenPicture{"launcherData/update.jpg", true},
                                         BrokenPicture{"launcherData/updateAvail.jpg", false},
                                         BrokenPicture{"launcherData/exit.jpg", true}),
                         [](const auto& info) {
                             std::string name =
                                 std::filesystem::path(info.param.path).stem().string();
                             return name + (info.param.missing ? "Missing" : "NotAPicture");
                         });

// What launcherData/icon.png holds, and whether the window shows it.
struct IconCase {
    const char* name;
    const char* contents;  // nullptr: no file; "" : the demo icon
    bool shown;
};

void PrintTo(const IconCase& c, std::ostream* out) { *out << c.name; }

class IconTest : public LauncherFrameTest, public testing::WithParamInterface<IconCase> {};

TEST_P(IconTest, ShowsTheIconWhenThereIsOneAndSaysNothingOtherwise) {
    const IconCase c = GetParam();
    if (c.contents == nullptr) {
        std::filesystem::remove("launcherData/icon.png");
    } else if (*c.contents != '\0') {
        writeFile("launcherData/icon.png", c.contents);
    }
    openFrame();
    EXPECT_EQ(!frame->GetIcons().IsEmpty(), c.shown);
    EXPECT_TRUE(log().errors().empty());
}

INSTANTIATE_TEST_SUITE_P(IconFiles, IconTest,
                         testing::Values(IconCase{"Present", "", true},
                                         IconCase{"Missing", nullptr, false},
                                         IconCase{"NotAPicture", "garbage", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- messages

// One message and what it must change. Pane texts are given before the white
// font wrapper; nullopt means the pane keeps what it had. Buttons, in id
// order: 'S' shown, 'H' hidden, '-' as it was.
struct Reaction {
    const char* name;
    int code;
    std::string text;
    std::optional<std::string> main;
    std::optional<std::string> detail;
    std::optional<std::string> version;
    const char* buttons;
};

void PrintTo(const Reaction& r, std::ostream* out) { *out << r.name; }

class ReactionTest : public LauncherFrameTest, public testing::WithParamInterface<Reaction> {};

TEST_P(ReactionTest, PostedFromATaskChangesPanesAndButtonsOnTheGuiThread) {
    const Reaction r = GetParam();
    openFrame();
    // Every button state from both sides, so that "as it was" is tested.
    for (const char* start : {"SSSSS", "----S"}) {
        SCOPED_TRACE(start);
        frame->setMainText("main before");
        frame->setDetailText("detail before");
        frame->setVersionText("version before");
        setVisibility(start);

        postFromTask(r.code, r.text);
        // Nothing happens on the task's thread: the effect waits in the queue.
        EXPECT_EQ(frame->mainHtmlPane()->pageSource(), page("main before"));
        EXPECT_EQ(visibility(), start);

        drainEvents();
        EXPECT_EQ(frame->mainHtmlPane()->pageSource(), page(r.main.value_or("main before")));
        EXPECT_EQ(frame->detailHtmlPane()->pageSource(), page(r.detail.value_or("detail before")));
        EXPECT_EQ(frame->versionHtmlPane()->pageSource(),
                  page(r.version.value_or("version before")));
        std::string expected = start;
        for (int i = 0; i < 5; ++i)
            if (r.buttons[i] != '-') expected[i] = r.buttons[i] == 'S' ? 'S' : '-';
        EXPECT_EQ(visibility(), expected);
    }
    EXPECT_TRUE(log().errors().empty());
}

const std::string kConnectFailed =
    "<h2>Unable to connect to server</h2><h3 align=center>Please try again later</h3>";

INSTANTIATE_TEST_SUITE_P(
    EveryCode, ReactionTest,
    testing::Values(
        Reaction{"EnableButtons", MSG_ENABLE_BUTTONS, "", {}, {}, {}, "SS-S-"},
        Reaction{"VersionText",
                 MSG_VERSION_TEXT,
                 "Brindleshore v. 1.0",
                 {},
                 {},
                 "<font size=3>Brindleshore v. 1.0</font>",
                 "-----"},
        Reaction{"Status",
                 MSG_STATUS,
                 "Checking for update",
                 "<h2 align=center >Checking for update</h2>",
                 {},
                 {},
                 "-----"},
        Reaction{"StatusInLatin1",
                 MSG_STATUS,
                 "Caf\xe9 ferm\xe9",
                 "<h2 align=center >Caf\xe9 ferm\xe9</h2>",
                 {},
                 {},
                 "-----"},
        Reaction{"Progress",
                 MSG_PROGRESS,
                 "Half way",
                 {},
                 "<h2 align=center >Half way</h2>",
                 {},
                 "-----"},
        Reaction{"UpdateAvailable", MSG_UPDATE_AVAILABLE, "", {}, {}, {}, "--S--"},
        Reaction{"NoUpdate",
                 MSG_NO_UPDATE,
                 "",
                 "<h2 align=center>No update available</h2>",
                 {},
                 {},
                 "SSHS-"},
        Reaction{"DownloadStarted",
                 MSG_DOWNLOAD_STARTED,
                 "Updating from version 1.0 to 1.1",
                 "<h2 align=center>An update is available</h2><h2 align=center>Starting "
                 "download</h2>",
                 "Updating from version 1.0 to 1.1",
                 {},
                 "-----"},
        Reaction{"DownloadDone",
                 MSG_DOWNLOAD_DONE,
                 "",
                 "<h2 align=center>Update downloaded sucessfully</h2>",
                 "Update completed",
                 {},
                 "-----"},
        Reaction{"UpdateDone",
                 MSG_UPDATE_DONE,
                 "",
                 "<h2 align=center>Update completed sucessfully</h2>",
                 {},
                 {},
                 "SSHS-"},
        Reaction{"News",
                 MSG_NEWS,
                 "<p>The <b>harbour</b> is open.</p>",
                 "<p>The <b>harbour</b> is open.</p>",
                 {},
                 {},
                 "SS-S-"},
        Reaction{"EmptyNews",
                 MSG_NEWS,
                 "",
                 "<h2 align=center >No news available<br>at the moment</h2>",
                 {},
                 {},
                 "SS-S-"},
        Reaction{
            "Error", MSG_ERROR, "", "<h2 align=center>An error occurred.</h2>", {}, {}, "HHHH-"},
        Reaction{"ErrorWithText", MSG_ERROR, "Disk full", "Disk full", {}, {}, "HHHH-"},
        Reaction{"GameStartFailed",
                 MSG_GAME_START_FAILED,
                 "",
                 "<h2 align=center>Unable to start game</h2>",
                 {},
                 {},
                 "-----"},
        Reaction{"ConnectFailed", MSG_CONNECT_FAILED, "", kConnectFailed, {}, {}, "SS-S-"},
        Reaction{"CheckUpdateQuiet", MSG_CHECK_UPDATE_QUIET, "", {}, {}, {}, "-----"},
        Reaction{"RunUpdate", MSG_RUN_UPDATE, "", {}, {}, {}, "-----"},
        Reaction{"FetchNews", MSG_FETCH_NEWS, "", {}, {}, {}, "-----"},
        Reaction{"UnknownCode", 99, "ignored", {}, {}, {}, "-----"},
        Reaction{"NegativeCode", -1, "ignored", {}, {}, {}, "-----"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- progress

class ProgressTest : public LauncherFrameTest {
protected:
    bool barShown() const { return frame->progressGauge()->IsShown(); }
    int barValue() const { return frame->progressGauge()->GetValue(); }
    wxString detail() const { return frame->detailHtmlPane()->pageSource(); }

    void post(int code, const std::string& text = "") {
        postFromTask(code, text);
        drainEvents();
    }
};

const std::string kCycleLine = "Updating from version 1.0 to 1.1";

std::string under(const std::string& line) { return kCycleLine + "<br><b>" + line + "</b>"; }

// A cycle as the update task posts it: the version line stays above each
// progress line, and the bar shows each step's share, then goes.
TEST_F(ProgressTest, FollowsAnUpdateCycleUnderItsVersionLine) {
    openFrame();
    post(MSG_DOWNLOAD_STARTED, kCycleLine);
    EXPECT_EQ(detail(), page(kCycleLine));
    EXPECT_FALSE(barShown());

    struct Step {
        int code;
        std::string text;
        std::string detail;
        int bar;  // -1: hidden
    };
    const Step steps[] = {
        {MSG_PROGRESS, "Downloading 12.4 of 48.0 MB (25%)",
         under("Downloading 12.4 of 48.0 MB (25%)"), 25},
        {MSG_PROGRESS, "Downloading 28.8 of 48.0 MB (60%)",
         under("Downloading 28.8 of 48.0 MB (60%)"), 60},
        {MSG_PROGRESS, "Downloading 48.0 of 48.0 MB (100%)",
         under("Downloading 48.0 of 48.0 MB (100%)"), 100},
        {MSG_DOWNLOAD_DONE, "", "Update completed", -1},
        {MSG_VERSION_TEXT, "Brindleshore v. 1.0", "Update completed", -1},
        {MSG_PROGRESS, "Backing up file 1 of 4", under("Backing up file 1 of 4"), 25},
        {MSG_PROGRESS, "Installing file 2 of 4", under("Installing file 2 of 4"), 50},
        {MSG_UPDATE_DONE, "", under("Installing file 2 of 4"), -1},
        {MSG_DOWNLOAD_DONE, "", "Update completed", -1},
        // The task has ended: a later progress line stands alone.
        {MSG_NO_UPDATE, "", "Update completed", -1},
        {MSG_PROGRESS, "Half way", "<h2 align=center >Half way</h2>", -1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.text.empty() ? std::to_string(step.code) : step.text);
        post(step.code, step.text);
        EXPECT_EQ(detail(), page(step.detail));
        EXPECT_EQ(barShown(), step.bar >= 0);
        if (step.bar >= 0) {
            EXPECT_EQ(barValue(), step.bar);
        }
    }
    EXPECT_TRUE(log().errors().empty());
}

// Every message that ends a step takes the bar away; those that end the
// update task also drop its version line.
struct StepEnd {
    const char* name;
    int code;
    bool endsTask;
};
void PrintTo(const StepEnd& e, std::ostream* out) { *out << e.name; }

class StepEndTest : public ProgressTest, public testing::WithParamInterface<StepEnd> {};

TEST_P(StepEndTest, HidesTheBar) {
    openFrame();
    post(MSG_DOWNLOAD_STARTED, kCycleLine);
    post(MSG_PROGRESS, "Downloading 1.0 of 2.0 MB (50%)");
    ASSERT_TRUE(barShown());

    post(GetParam().code, GetParam().code == MSG_STATUS ? "Error downloading" : "");
    EXPECT_FALSE(barShown());

    post(MSG_PROGRESS, "Installing file 1 of 2");
    EXPECT_TRUE(barShown());
    EXPECT_EQ(detail(), page(GetParam().endsTask ? "<h2 align=center >Installing file 1 of 2</h2>"
                                                 : under("Installing file 1 of 2")));
}

INSTANTIATE_TEST_SUITE_P(Codes, StepEndTest,
                         testing::Values(StepEnd{"DownloadDone", MSG_DOWNLOAD_DONE, false},
                                         StepEnd{"UpdateDone", MSG_UPDATE_DONE, false},
                                         StepEnd{"Status", MSG_STATUS, false},
                                         StepEnd{"NoUpdate", MSG_NO_UPDATE, true},
                                         StepEnd{"Error", MSG_ERROR, true},
                                         StepEnd{"EnableButtons", MSG_ENABLE_BUTTONS, true},
                                         StepEnd{"ConnectFailed", MSG_CONNECT_FAILED, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A step that ends in an error does not go on looking finished.
TEST_F(ProgressTest, FailedStepLeavesOnlyTheVersionLine) {
    openFrame();
    post(MSG_DOWNLOAD_STARTED, kCycleLine);
    post(MSG_PROGRESS, "Downloading 30 of 30 KB (100%)");
    post(MSG_STATUS, "Error downloading");
    EXPECT_EQ(frame->mainHtmlPane()->pageSource(),
              page("<h2 align=center >Error downloading</h2>"));
    EXPECT_EQ(detail(), page(kCycleLine));
    EXPECT_FALSE(barShown());
    post(MSG_ENABLE_BUTTONS);
    EXPECT_EQ(detail(), page(kCycleLine));

    // A status line that follows another line of the detail pane keeps it.
    post(MSG_DOWNLOAD_DONE);
    post(MSG_STATUS, "Error removing backup");
    EXPECT_EQ(detail(), page("Update completed"));

    // An error that ends the whole task drops the progress line as well.
    post(MSG_DOWNLOAD_STARTED, kCycleLine);
    post(MSG_PROGRESS, "Installing file 4 of 4");
    post(MSG_ERROR);
    EXPECT_EQ(detail(), page(kCycleLine));
    EXPECT_FALSE(barShown());
}

TEST_F(ProgressTest, BarLiesInsideTheWindowClearOfPanesAndButtons) {
    openFrame();
    post(MSG_PROGRESS, "Downloading 1.0 of 2.0 MB (50%)");
    const wxRect bar = frame->progressGauge()->GetRect();
    EXPECT_GE(bar.GetTop(), frame->detailHtmlPane()->GetRect().GetBottom())
        << "under the detail pane";
    // Inside the client area even with a title bar taking 40 pixels of the
    // window's fixed height.
    EXPECT_LE(bar.GetBottom(), 510 - 40);
    EXPECT_GE(bar.GetLeft(), 0);
    EXPECT_LE(bar.GetRight(), frame->GetClientSize().GetWidth());
    for (Button id : kAllButtons) EXPECT_FALSE(bar.Intersects(button(id)->GetRect())) << id;
    EXPECT_FALSE(bar.Intersects(frame->versionHtmlPane()->GetRect()));
    EXPECT_FALSE(bar.Intersects(frame->mainHtmlPane()->GetRect()));
}

TEST_F(LauncherFrameTest, Latin1TextReachesThePaneAsTheSameCharacters) {
    openFrame();
    postFromTask(MSG_STATUS, "Caf\xe9");
    drainEvents();
    EXPECT_TRUE(frame->mainHtmlPane()->pageSource().Contains(wxString(L"Caf\u00e9")));
    EXPECT_TRUE(const_cast<myTransparentHtmlWindow*>(frame->mainHtmlPane())
                    ->ToText()
                    .Contains(wxString(L"Caf\u00e9")));
}

TEST_F(LauncherFrameTest, EffectsFollowPostingOrderAcrossThreads) {
    openFrame();
    // A task's message waits in the queue; one posted later on the GUI thread
    // must not overtake it.
    postFromTask(MSG_STATUS, "from the task");
    Notifier::instance()->post(MSG_STATUS, "from the window");
    drainEvents();
    EXPECT_EQ(frame->mainHtmlPane()->pageSource(), page("<h2 align=center >from the window</h2>"));

    // A long run from one task: only the last of each kind may remain.
    onTaskThread([] {
        for (int i = 0; i < 100; ++i) {
            Notifier::instance()->post(MSG_ERROR, "");
            Notifier::instance()->post(MSG_STATUS, "step " + std::to_string(i));
            Notifier::instance()->post(MSG_CONNECT_FAILED, "");
            Notifier::instance()->post(MSG_PROGRESS, "detail " + std::to_string(i));
        }
    });
    drainEvents();
    EXPECT_EQ(frame->mainHtmlPane()->pageSource(), page(kConnectFailed));
    EXPECT_EQ(frame->detailHtmlPane()->pageSource(), page("<h2 align=center >detail 99</h2>"));
    EXPECT_EQ(visibility(), "SS-SS");
}

TEST_F(LauncherFrameTest, FirstNewsRequestsTheQuietCheckExactlyOnce) {
    RecordingListener recorder;
    openFrame();
    postFromTask(MSG_CONNECT_FAILED);
    EXPECT_EQ(countCode(recorder.messages(), MSG_CHECK_UPDATE_QUIET), 0);

    // Several news tasks answering at the same moment.
    std::vector<std::thread> tasks;
    for (int i = 0; i < 6; ++i)
        tasks.emplace_back(
            [i] { Notifier::instance()->post(MSG_NEWS, "news " + std::to_string(i)); });
    for (std::thread& t : tasks) t.join();
    postFromTask(MSG_NEWS, "later news");
    drainEvents();

    const auto messages = recorder.messages();
    EXPECT_EQ(countCode(messages, MSG_CHECK_UPDATE_QUIET), 1);
    // Posted from inside the delivery of a news message, after it.
    const auto check = std::find_if(messages.begin(), messages.end(), [](const auto& m) {
        return m.first == MSG_CHECK_UPDATE_QUIET;
    });
    ASSERT_NE(check, messages.begin());
    EXPECT_EQ(std::prev(check)->first, MSG_NEWS);
    EXPECT_EQ(frame->mainHtmlPane()->pageSource(), page("later news"));
}

TEST_F(LauncherFrameTest, QueuedEffectsDieWithTheWindow) {
    RecordingListener recorder;
    openFrame();
    // Effects still queued when the window goes, and a task that keeps
    // posting while it goes: none may reach the destroyed window.
    for (int i = 0; i < 20; ++i) postFromTask(MSG_STATUS, "queued " + std::to_string(i));
    std::atomic<bool> stop{false};
    std::atomic<int> postedAfter{0};
    std::atomic<bool> gone{false};
    std::thread task([&] {
        while (!stop) {
            Notifier::instance()->post(MSG_CONNECT_FAILED, "");
            if (gone) ++postedAfter;
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(wxTheApp->HasPendingEvents()) << "the effects wait in the queue";
    delete frame;
    frame = nullptr;
    gone = true;
    // The task goes on posting into a hub the window has left.
    while (postedAfter < 2) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop = true;
    task.join();

    // Nothing is left for the GUI thread to run against the window...
    EXPECT_FALSE(wxTheApp->HasPendingEvents());
    // ...and the window no longer hears the hub: its first news would have
    // asked for the quiet check.
    postFromTask(MSG_NEWS, "too late");
    drainEvents();
    EXPECT_EQ(countCode(recorder.messages(), MSG_CHECK_UPDATE_QUIET), 0);
}

// ---------------------------------------------------------------- buttons

TEST_F(LauncherFrameTest, NewsButtonHidesUpdateAndNewsAndRequestsNews) {
    openFrame();
    setVisibility("SSSSS");
    RecordingListener recorder;
    click(LauncherFrame::kNewsButton);
    EXPECT_EQ(visibility(), "S-S-S");
    EXPECT_EQ(recorder.messages(), (std::vector<RecordingListener::Entry>{{MSG_FETCH_NEWS, ""}}));
}

TEST_F(LauncherFrameTest, BothUpdateButtonsHideAllButExitAndRequestTheUpdate) {
    openFrame();
    for (Button id : {LauncherFrame::kUpdateButton, LauncherFrame::kUpdateAvailableButton}) {
        setVisibility("SSSSS");
        RecordingListener recorder;
        click(id);
        EXPECT_EQ(visibility(), "----S");
        EXPECT_EQ(recorder.messages(),
                  (std::vector<RecordingListener::Entry>{{MSG_RUN_UPDATE, ""}}));
    }
}

TEST_F(LauncherFrameTest, ExitButtonLeavesTheHubAndClosesTheWindow) {
    RecordingListener recorder;
    openFrame();
    click(LauncherFrame::kExitButton);
    EXPECT_TRUE(wxTheApp->IsScheduledForDestruction(frame));
    // Were the window still listening, its first news would ask for the
    // quiet check.
    postFromTask(MSG_NEWS, "too late");
    drainEvents();
    EXPECT_EQ(countCode(recorder.messages(), MSG_CHECK_UPDATE_QUIET), 0);
    frame = nullptr;  // the toolkit deletes it
    wxTheApp->ProcessIdle();
    EXPECT_EQ(wxTopLevelWindows.GetCount(), 0u);
}

// ---------------------------------------------------------------- keyboard

// A key as the toolkit first hands it to the window, before any control.
wxKeyEvent keyPress(int keyCode) {
    wxKeyEvent event(wxEVT_CHAR_HOOK);
    event.m_keyCode = keyCode;
    return event;
}

std::string colourAt(const wxImage& image, int x, int y) {
    return std::to_string(image.GetRed(x, y)) + "," + std::to_string(image.GetGreen(x, y)) + "," +
           std::to_string(image.GetBlue(x, y));
}

// The focused button shows its own picture inside a white line with a black
// line within, so that a player using the keyboard sees where Enter goes on
// any artwork.
TEST_F(LauncherFrameTest, FocusedButtonShowsItsPictureFramed) {
    openFrame();
    for (Button id : kAllButtons) {
        const wxImage plain = button(id)->GetBitmapLabel().ConvertToImage();
        const wxImage focused = button(id)->GetBitmapFocus().ConvertToImage();
        ASSERT_TRUE(focused.IsOk()) << id;
        ASSERT_EQ(focused.GetSize(), plain.GetSize()) << id;
        const int w = plain.GetWidth();
        const int h = plain.GetHeight();
        for (const auto& [x, y] : {std::pair{0, 0}, {w - 1, h - 1}, {0, h / 2}, {w / 2, 0}})
            EXPECT_EQ(colourAt(focused, x, y), "255,255,255") << id << " at " << x << "," << y;
        for (const auto& [x, y] : {std::pair{1, 1}, {w - 2, h - 2}, {1, h / 2}, {w / 2, h - 2}})
            EXPECT_EQ(colourAt(focused, x, y), "0,0,0") << id << " at " << x << "," << y;
        EXPECT_EQ(colourAt(focused, w / 2, h / 2), colourAt(plain, w / 2, h / 2)) << id;
        EXPECT_NE(colourAt(plain, 0, 0), "255,255,255") << id;
    }
}

TEST_F(LauncherFrameTest, EscapeActsAsTheExitButton) {
    openFrame();
    wxKeyEvent escape = keyPress(WXK_ESCAPE);
    frame->ProcessWindowEvent(escape);
    EXPECT_TRUE(wxTheApp->IsScheduledForDestruction(frame));
    frame = nullptr;  // the toolkit deletes it
    wxTheApp->ProcessIdle();
    EXPECT_EQ(wxTopLevelWindows.GetCount(), 0u);
}

TEST_F(LauncherFrameTest, EnterActivatesTheFocusedButtonOnly) {
    openFrame();
    setVisibility("SSSSS");
    // The window opens with the launch button focused.
    EXPECT_TRUE(
        pumpUntil([&] { return wxWindow::FindFocus() == button(LauncherFrame::kLaunchButton); }));
    button(LauncherFrame::kNewsButton)->SetFocus();
    ASSERT_TRUE(
        pumpUntil([&] { return wxWindow::FindFocus() == button(LauncherFrame::kNewsButton); }));
    RecordingListener recorder;
    wxKeyEvent enter = keyPress(WXK_RETURN);
    frame->ProcessWindowEvent(enter);
    EXPECT_EQ(visibility(), "S-S-S");
    EXPECT_EQ(recorder.messages(), (std::vector<RecordingListener::Entry>{{MSG_FETCH_NEWS, ""}}));

    // Focus on a pane: Enter clicks nothing.
    const_cast<myTransparentHtmlWindow*>(frame->mainHtmlPane())->SetFocus();
    drainEvents();
    wxKeyEvent again = keyPress(WXK_RETURN);
    frame->ProcessWindowEvent(again);
    EXPECT_EQ(recorder.messages().size(), 1u);
}

TEST_F(LauncherFrameTest, LaunchButtonStartsTheGameAndEndsTheLauncher) {
    writeFile("brindleshore", "#!/bin/sh\necho \"$@\" > game-started.txt\n");
    makeExecutable("brindleshore");
    openFrame();
    setVisibility("SSSSS");
    RecordingListener recorder;

    EXPECT_EQ(runMainLoop([&] { click(LauncherFrame::kLaunchButton); }), LoopEnd::ByApplication);
    EXPECT_EQ(visibility(), "----S");
    EXPECT_EQ(recorder.messages(),
              (std::vector<RecordingListener::Entry>{{MSG_LAUNCH_GAME, ""}, {MSG_EXIT, ""}}));
    EXPECT_TRUE(pumpUntil([&] { return !readFile("game-started.txt").empty(); }));
    EXPECT_EQ(readFile("game-started.txt"), "-jsave journald\n");
}

TEST_F(LauncherFrameTest, FailedGameStartKeepsTheLauncherOpenForAnotherTry) {
    // No game beside the launcher.
    Update::InstallationGuard::resetForTesting();
    openFrame();
    setVisibility("SSSSS");
    RecordingListener recorder;
    const wxString failed = page("<h2 align=center>Unable to start game</h2>");

    EXPECT_EQ(runMainLoop([&] { click(LauncherFrame::kLaunchButton); },
                          [&] { return frame->mainHtmlPane()->pageSource() == failed; }),
              LoopEnd::ByTest);
    EXPECT_EQ(recorder.messages(),
              (std::vector<RecordingListener::Entry>{
                  {MSG_LAUNCH_GAME, ""}, {MSG_EXIT, ""}, {MSG_GAME_START_FAILED, ""}}));
    EXPECT_EQ(visibility(), "SS-SS");
    // The launcher stays, and so does updating: an installation may begin.
    EXPECT_TRUE(Update::InstallationGuard::begin());
    Update::InstallationGuard::end();

    // Only the launch's own exit was skipped: a later one ends the launcher.
    EXPECT_EQ(runMainLoop([] { postFromTask(MSG_EXIT); }), LoopEnd::ByApplication);
}

// The offered update is still there after a failed start, and a press of the
// news button leaves it as it was.
TEST_F(LauncherFrameTest, FailedGameStartKeepsTheOfferedUpdate) {
    openFrame();
    postFromTask(MSG_NEWS, "news");
    postFromTask(MSG_UPDATE_AVAILABLE);
    drainEvents();
    ASSERT_EQ(visibility(), "SSSSS");
    const wxString failed = page("<h2 align=center>Unable to start game</h2>");

    EXPECT_EQ(runMainLoop([&] { click(LauncherFrame::kLaunchButton); },
                          [&] { return frame->mainHtmlPane()->pageSource() == failed; }),
              LoopEnd::ByTest);
    EXPECT_EQ(visibility(), "SSSSS");
    click(LauncherFrame::kNewsButton);
    EXPECT_EQ(visibility(), "S-S-S");
    postFromTask(MSG_NEWS, "news again");
    drainEvents();
    EXPECT_EQ(visibility(), "SSSSS");

    // Once the update is installed, a failed start offers it no more.
    postFromTask(MSG_UPDATE_DONE);
    drainEvents();
    EXPECT_EQ(runMainLoop([&] { click(LauncherFrame::kLaunchButton); },
                          [&] { return frame->mainHtmlPane()->pageSource() == failed; }),
              LoopEnd::ByTest);
    EXPECT_EQ(visibility(), "SS-SS");
}

// Starting the game or ending the launcher halfway through replacing files
// would leave a broken installation: both wait for the installation's end.
TEST_F(LauncherFrameTest, LaunchDuringAnInstallationWaitsForItsEnd) {
    writeFile("brindleshore", "#!/bin/sh\necho started > game-started.txt\n");
    makeExecutable("brindleshore");
    Update::InstallationGuard::resetForTesting();
    ASSERT_TRUE(Update::InstallationGuard::begin());
    openFrame();
    setVisibility("SSSSS");
    const wxString finishing =
        page("<h2 align=center>Finishing the update</h2><h3 align=center>Please wait</h3>");

    bool ended = false;
    const LoopEnd end =
        runMainLoop([&] { click(LauncherFrame::kLaunchButton); },
                    [&] {
                        if (ended || frame->mainHtmlPane()->pageSource() != finishing) return false;
                        // The launch and its exit are waiting: nothing started yet.
                        EXPECT_FALSE(std::filesystem::exists("game-started.txt"));
                        ended = true;
                        onTaskThread([] { Update::InstallationGuard::end(); });
                        return false;
                    });
    EXPECT_EQ(end, LoopEnd::ByApplication);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(pumpUntil([&] { return readFile("game-started.txt") == "started\n"; }));
    Update::InstallationGuard::resetForTesting();
}

TEST_F(LauncherFrameTest, CloseDuringAnInstallationWaitsForItsEnd) {
    Update::InstallationGuard::resetForTesting();
    ASSERT_TRUE(Update::InstallationGuard::begin());
    openFrame();
    frame->Close(true);
    drainEvents();
    EXPECT_FALSE(wxTheApp->IsScheduledForDestruction(frame));
    // No new installation may begin once the launcher wants to go.
    EXPECT_FALSE(Update::InstallationGuard::begin());

    onTaskThread([] { Update::InstallationGuard::end(); });
    EXPECT_TRUE(pumpUntil([&] { return wxTopLevelWindows.Find(frame) == nullptr; }));
    frame = nullptr;  // the toolkit has deleted it
    Update::InstallationGuard::resetForTesting();
}

// The exit button is taken at once, and while the installation finishes the
// window says so and keeps showing how far it has got.
TEST_F(LauncherFrameTest, ExitDuringAnInstallationKeepsShowingItsProgress) {
    Update::InstallationGuard::resetForTesting();
    ASSERT_TRUE(Update::InstallationGuard::begin());
    openFrame();
    postFromTask(MSG_DOWNLOAD_STARTED, "Updating from version 1.0 to 1.1");
    postFromTask(MSG_PROGRESS, "Installing file 1 of 4");
    drainEvents();

    click(LauncherFrame::kExitButton);
    drainEvents();
    EXPECT_EQ(frame->mainHtmlPane()->pageSource(),
              page("<h2 align=center>Finishing the update</h2><h3 align=center>Please wait</h3>"));
    postFromTask(MSG_PROGRESS, "Installing file 3 of 4");
    drainEvents();
    EXPECT_EQ(frame->detailHtmlPane()->pageSource(),
              page("Updating from version 1.0 to 1.1<br><b>Installing file 3 of 4</b>"));
    EXPECT_EQ(frame->progressGauge()->GetValue(), 75);

    onTaskThread([] { Update::InstallationGuard::end(); });
    EXPECT_TRUE(pumpUntil([&] { return wxTopLevelWindows.Find(frame) == nullptr; }));
    frame = nullptr;  // the toolkit has deleted it
    Update::InstallationGuard::resetForTesting();
}

TEST_F(LauncherFrameTest, ExitFromATaskEndsTheMainLoop) {
    openFrame();
    EXPECT_EQ(runMainLoop([] { postFromTask(MSG_EXIT); }), LoopEnd::ByApplication);
}

TEST_F(LauncherFrameTest, SelfUpdateStartsTheScriptWithTheLauncherName) {
    writeFile("launcherData/launcherUpdate.sh", "#!/bin/sh\necho \"$@\" > self-update.txt\n");
    makeExecutable("launcherData/launcherUpdate.sh");
    openFrame();
    const std::string before = visibility();
    postFromTask(MSG_SELF_UPDATE);
    EXPECT_TRUE(pumpUntil([&] { return !readFile("self-update.txt").empty(); }));
    EXPECT_EQ(readFile("self-update.txt"), "brindleshoreLauncher\n");
    EXPECT_EQ(visibility(), before);
}

}  // namespace
