#include "ui/launcher_frame.h"

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/filefn.h>
#include <wx/icon.h>
#include <wx/log.h>

#include <algorithm>

#include "app/notifier.h"
#include "platform/process.h"
#include "ui/launch_commands.h"
#include "update/installation_guard.h"
#include "update/progress_text.h"
#include "webservice/news_text.h"

namespace {

const wxSize kFrameSize(645, 510);
const long kFrameStyle = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX;
const long kPaneStyle = wxHW_SCROLLBAR_AUTO | wxHW_NO_SELECTION;
// Only the picture, without the toolkit's button frame around it.
const long kButtonStyle = wxBORDER_NONE;

const char* const kIconPath = "launcherData/icon.png";

const char* const kWelcomeText = "<H1 align=center>Welcome</H1>";
const char* const kNoUpdateText = "<h2 align=center>No update available</h2>";
const char* const kDownloadStartedText =
    "<h2 align=center>An update is available</h2><h2 align=center>Starting download</h2>";
const char* const kDownloadDoneText = "<h2 align=center>Update downloaded sucessfully</h2>";
const char* const kDownloadDoneDetail = "Update completed";
const char* const kUpdateDoneText = "<h2 align=center>Update completed sucessfully</h2>";
const char* const kNoNewsText = "<h2 align=center >No news available<br>at the moment</h2>";
const char* const kErrorText = "<h2 align=center>An error occurred.</h2>";
const char* const kGameStartFailedText = "<h2 align=center>Unable to start game</h2>";
const char* const kFinishingUpdateText =
    "<h2 align=center>Finishing the update</h2><h3 align=center>Please wait</h3>";
const char* const kConnectFailedText =
    "<h2>Unable to connect to server</h2><h3 align=center>Please try again later</h3>";

std::string heading(const std::string& text) { return "<h2 align=center >" + text + "</h2>"; }

// The detail pane holds two lines, so a progress line under the cycle's line
// is bold rather than a heading.
std::string progressUnder(const std::string& cycleLine, const std::string& text) {
    return cycleLine + "<br><b>" + text + "</b>";
}

// The bar fills the width of the panes just below the detail pane, clear of
// the version pane and the buttons on the right.
const wxPoint kProgressBarPosition(40, 402);
const wxSize kProgressBarSize(420, 10);

wxBitmap screenBitmap(const wxImage& image) {
    return image.IsOk() ? wxBitmap(image, wxBITMAP_SCREEN_DEPTH) : wxBitmap();
}

// The focused button shows its picture inside a white line with a black
// line within, which stands out on any artwork, so that a player moving
// with Tab sees where Enter goes.
wxBitmap focusedBitmap(const wxImage& image) {
    if (!image.IsOk()) return wxBitmap();
    wxImage framed = image.Copy();
    const int width = framed.GetWidth();
    const int height = framed.GetHeight();
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int ring = std::min(std::min(x, width - 1 - x), std::min(y, height - 1 - y));
            if (ring == 0) framed.SetRGB(x, y, 255, 255, 255);
            if (ring == 1) framed.SetRGB(x, y, 0, 0, 0);
        }
    }
    return screenBitmap(framed);
}

}  // namespace

wxBEGIN_EVENT_TABLE(LauncherFrame, wxFrame)
    EVT_BUTTON(LauncherFrame::kLaunchButton, LauncherFrame::onLaunch)
    EVT_BUTTON(LauncherFrame::kUpdateButton, LauncherFrame::onUpdate)
    EVT_BUTTON(LauncherFrame::kUpdateAvailableButton, LauncherFrame::onUpdate)
    EVT_BUTTON(LauncherFrame::kNewsButton, LauncherFrame::onNews)
    EVT_BUTTON(LauncherFrame::kExitButton, LauncherFrame::onExit)
    EVT_PAINT(LauncherFrame::onPaint)
    EVT_CLOSE(LauncherFrame::onClose)
    EVT_CHAR_HOOK(LauncherFrame::onKey)
wxEND_EVENT_TABLE()

LauncherFrame::LauncherFrame()
    : wxFrame(nullptr, wxID_ANY, "Game Launcher", wxDefaultPosition, kFrameSize, kFrameStyle) {
    // Messages posted from now on are only queued; they take effect once the
    // GUI thread is back in its event loop, after the window is complete.
    Notifier::instance()->addListener(this);
    setWindowIcon();
    loadArtwork();
    createButtons();
    updateAvailableButton->Hide();
    createPanes();
    createProgressBar();
    setMainText(kWelcomeText);
    SetAutoLayout(true);
    quietCheckPending = true;

    wxCommandEvent startupRequest(wxEVT_NULL, 0);
    onNews(startupRequest);
}

LauncherFrame::~LauncherFrame() {
    // Once this returns no task thread is inside onMessage any more, and no
    // new effect can be queued; the toolkit drops the ones still queued when
    // the window's event handler goes.
    Notifier::instance()->removeListener(this);

    for (myTransparentHtmlWindow** pane : {&mainPane, &detailPane, &versionPane}) {
        delete *pane;
        *pane = nullptr;
    }
    for (wxBitmapButton** button :
         {&launchButton, &updateButton, &updateAvailableButton, &newsButton, &exitButton}) {
        delete *button;
        *button = nullptr;
    }
    delete progressBar;
    progressBar = nullptr;
}

// ---------------------------------------------------------------- building

void LauncherFrame::setWindowIcon() {
    if (!wxFileExists(kIconPath)) return;
    // An icon that cannot be decoded is as good as none: no message.
    wxLogNull quiet;
    wxImage image;
    if (!image.LoadFile(kIconPath, wxBITMAP_TYPE_PNG)) return;
    wxIcon icon;
    icon.CopyFromBitmap(wxBitmap(image));
    if (icon.IsOk()) SetIcon(icon);
}

void LauncherFrame::loadArtwork() {
    struct Picture {
        const char* path;
        wxImage* image;
    };
    const Picture pictures[] = {
        {"launcherData/background.jpg", &backgroundImage},
        {"launcherData/news.jpg", &newsImage},
        {"launcherData/launch.jpg", &launchImage},
        {"launcherData/update.jpg", &updateImage},
        {"launcherData/updateAvail.jpg", &updateAvailImage},
        {"launcherData/exit.jpg", &exitImage},
    };
    for (const Picture& picture : pictures) {
        if (!picture.image->LoadFile(picture.path, wxBITMAP_TYPE_JPEG)) {
            wxLogError("Can't load interface images");
            return;
        }
    }
}

void LauncherFrame::createButtons() {
    auto create = [this](ButtonId id, const wxImage& image, int x, int y) {
        auto* button = new wxBitmapButton(this, id, screenBitmap(image), wxPoint(x, y),
                                          wxDefaultSize, kButtonStyle);
        if (image.IsOk()) button->SetBitmapFocus(focusedBitmap(image));
        return button;
    };
    launchButton = create(kLaunchButton, launchImage, 502, 170);
    updateButton = create(kUpdateButton, updateImage, 502, 200);
    updateAvailableButton = create(kUpdateAvailableButton, updateAvailImage, 520, 365);
    newsButton = create(kNewsButton, newsImage, 502, 233);
    exitButton = create(kExitButton, exitImage, 502, 265);
    // Enter starts the game at once; Tab moves on.
    launchButton->SetFocus();
}

void LauncherFrame::createPanes() {
    auto create = [this](int x, int y, int width, int height) {
        return new myTransparentHtmlWindow(this, wxID_ANY, wxPoint(x, y), wxSize(width, height),
                                           kPaneStyle, &backgroundImage);
    };
    mainPane = create(40, 80, 420, 280);
    detailPane = create(40, 350, 420, 50);
    versionPane = create(490, 400, 170, 50);
}

void LauncherFrame::createProgressBar() {
    progressBar = new wxGauge(this, wxID_ANY, 100, kProgressBarPosition, kProgressBarSize,
                              wxGA_HORIZONTAL | wxGA_SMOOTH);
    progressBar->Hide();
}

const wxBitmapButton* LauncherFrame::button(ButtonId id) const {
    switch (id) {
        case kLaunchButton: return launchButton;
        case kUpdateButton: return updateButton;
        case kUpdateAvailableButton: return updateAvailableButton;
        case kNewsButton: return newsButton;
        case kExitButton: return exitButton;
    }
    return nullptr;
}

// ---------------------------------------------------------------- painting

void LauncherFrame::onPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    if (!backgroundImage.IsOk()) return;
    dc.DrawBitmap(screenBitmap(backgroundImage), 0, 0, true);
}

// ---------------------------------------------------------------- pane texts

void LauncherFrame::setPage(myTransparentHtmlWindow* pane, const std::string& text) {
    const std::string page = "<font color=white>" + text + "</font>";
    pane->SetPage(wxString::From8BitData(page.data(), page.size()));
}

void LauncherFrame::setMainText(const std::string& text) { setPage(mainPane, text); }

void LauncherFrame::setDetailText(const std::string& text) { setPage(detailPane, text); }

void LauncherFrame::setVersionText(const std::string& text) { setPage(versionPane, text); }

// ---------------------------------------------------------------- progress

void LauncherFrame::showProgress(const std::string& text) {
    setDetailText(cycleLine.empty() ? heading(text) : progressUnder(cycleLine, text));
    progressLineShown = true;
    const int percent = Update::progressPercent(text);
    if (percent < 0) {
        hideProgress();
        return;
    }
    progressBar->SetValue(percent);
    progressBar->Show();
}

void LauncherFrame::hideProgress() { progressBar->Hide(); }

void LauncherFrame::dropProgressLine() {
    hideProgress();
    // A step that ended in an error must not look finished: its last line may
    // well have said 100%.
    if (progressLineShown) setDetailText(cycleLine);
    progressLineShown = false;
}

void LauncherFrame::setCycleDetail(const std::string& text) {
    setDetailText(text);
    progressLineShown = false;
}

void LauncherFrame::endCycle() {
    dropProgressLine();
    cycleLine.clear();
}

// ---------------------------------------------------------------- buttons

void LauncherFrame::showButtons(std::initializer_list<wxBitmapButton*> buttons) {
    for (wxBitmapButton* b : buttons) b->Show();
}

void LauncherFrame::hideButtons(std::initializer_list<wxBitmapButton*> buttons) {
    for (wxBitmapButton* b : buttons) b->Hide();
}

void LauncherFrame::onLaunch(wxCommandEvent&) {
    hideButtons({launchButton, updateButton, updateAvailableButton, newsButton});
    ++launchesFromButton;
    Notifier::instance()->post(MSG_LAUNCH_GAME, "");
    Notifier::instance()->post(MSG_EXIT, "");
}

void LauncherFrame::onUpdate(wxCommandEvent&) {
    hideButtons({launchButton, updateButton, updateAvailableButton, newsButton});
    Notifier::instance()->post(MSG_RUN_UPDATE, "");
}

void LauncherFrame::onNews(wxCommandEvent&) {
    hideButtons({updateButton, newsButton});
    Notifier::instance()->post(MSG_FETCH_NEWS, "");
}

void LauncherFrame::onExit(wxCommandEvent&) {
    // The close waits for a running installation (onClose); meanwhile the
    // window keeps listening, so that its progress goes on moving instead of
    // looking stuck. Its destructor leaves the hub then.
    if (!Update::InstallationGuard::inProgress()) Notifier::instance()->removeListener(this);
    Close(true);
}

// The keyboard: Escape is the exit button, Enter the focused button. The
// toolkit's own handling of Enter differs between platforms; here it is one.
void LauncherFrame::onKey(wxKeyEvent& event) {
    switch (event.GetKeyCode()) {
        case WXK_ESCAPE: {
            wxCommandEvent exit(wxEVT_BUTTON, kExitButton);
            exit.SetEventObject(exitButton);
            exitButton->ProcessWindowEvent(exit);
            return;
        }
        case WXK_RETURN:
        case WXK_NUMPAD_ENTER:
            if (activateFocusedButton()) return;
            break;
        default: break;
    }
    event.Skip();
}

bool LauncherFrame::activateFocusedButton() {
    const wxWindow* focused = FindFocus();
    for (wxBitmapButton* candidate :
         {launchButton, updateButton, updateAvailableButton, newsButton, exitButton}) {
        if (candidate != focused || !candidate->IsShown()) continue;
        wxCommandEvent click(wxEVT_BUTTON, candidate->GetId());
        click.SetEventObject(candidate);
        candidate->ProcessWindowEvent(click);
        return true;
    }
    return false;
}

void LauncherFrame::requestQuietCheck() { Notifier::instance()->post(MSG_CHECK_UPDATE_QUIET, ""); }

// ---------------------------------------------------------------- messages

void LauncherFrame::onMessage(Message message) {
    const bool news = message.code() == MSG_NEWS;
    CallAfter([this, message] { applyMessage(message); });
    // Posted here, on the delivering thread, after the news effect is queued:
    // the check starts once, whichever thread brought the first news.
    if (news && quietCheckPending.exchange(false)) requestQuietCheck();
}

void LauncherFrame::applyMessage(const Message& message) {
    // A window closed by its close box lingers until the toolkit deletes it;
    // what was queued meanwhile no longer concerns anyone.
    if (IsBeingDeleted() || wxTheApp->IsScheduledForDestruction(this)) return;

    const std::string text = message.text();
    switch (message.code()) {
        case MSG_LAUNCH_GAME: startGame(); break;
        case MSG_ENABLE_BUTTONS:
            endCycle();
            showButtons({launchButton, updateButton, newsButton});
            break;
        case MSG_VERSION_TEXT: setVersionText("<font size=3>" + text + "</font>"); break;
        case MSG_STATUS:
            // Every status line ends the step that was under way.
            dropProgressLine();
            setMainText(heading(text));
            break;
        case MSG_PROGRESS: showProgress(text); break;
        case MSG_UPDATE_AVAILABLE:
            updateOffered = true;
            showButtons({updateAvailableButton});
            break;
        case MSG_NO_UPDATE:
            updateOffered = false;
            endCycle();
            setMainText(kNoUpdateText);
            showButtons({launchButton, updateButton, newsButton});
            hideButtons({updateAvailableButton});
            break;
        case MSG_DOWNLOAD_STARTED:
            hideProgress();
            cycleLine = text;
            setMainText(kDownloadStartedText);
            setCycleDetail(text);
            break;
        case MSG_DOWNLOAD_DONE:
            hideProgress();
            setMainText(kDownloadDoneText);
            setCycleDetail(kDownloadDoneDetail);
            break;
        case MSG_UPDATE_DONE:
            updateOffered = false;
            hideProgress();
            setMainText(kUpdateDoneText);
            showButtons({launchButton, updateButton, newsButton});
            hideButtons({updateAvailableButton});
            break;
        case MSG_NEWS: {
            // The service's HTML, bounded before the pane parses it: it must
            // not crash the pane nor make it read or fetch anything of its
            // choosing.
            const std::string news = WebService::boundNewsText(text);
            setMainText(news.empty() ? std::string(kNoNewsText) : news);
            showButtons({launchButton, updateButton, newsButton});
            break;
        }
        case MSG_SELF_UPDATE: startSelfUpdate(); break;
        case MSG_EXIT: endApplication(); break;
        case MSG_ERROR:
            endCycle();
            setMainText(text.empty() ? std::string(kErrorText) : text);
            hideButtons({launchButton, updateButton, updateAvailableButton, newsButton});
            break;
        case MSG_GAME_START_FAILED: setMainText(kGameStartFailedText); break;
        case MSG_OFFER_REFUSED:
            // The start-up check's refusal: said, and nothing taken away.
            setDetailText(heading(text));
            break;
        case MSG_CONNECT_FAILED:
            endCycle();
            setMainText(kConnectFailedText);
            showButtons({launchButton, updateButton, newsButton});
            break;
        default: break;
    }
}

bool LauncherFrame::afterInstallation(const std::function<void()>& effect) {
    // The update task calls back when its installation ends; the window cannot
    // have closed meanwhile, since closing waits as well.
    if (Update::InstallationGuard::whenIdle([this, effect] { CallAfter(effect); })) return true;
    setMainText(kFinishingUpdateText);
    return false;
}

void LauncherFrame::startGame() {
    const bool fromButton = launchesFromButton > 0;
    if (fromButton) --launchesFromButton;
    const auto start = [this, fromButton] {
        if (Platform::startDetachedProcess(Launch::gameCommand(), Launch::kFolder)) return;

        // Stay open: the exit that the launch button queued behind this launch
        // is skipped, and the player gets the buttons back with the reason.
        if (fromButton) ++exitsToSkip;
        Update::InstallationGuard::reopen();
        showButtons({launchButton, updateButton, newsButton});
        if (updateOffered) showButtons({updateAvailableButton});
        Notifier::instance()->post(MSG_GAME_START_FAILED, "");
    };
    if (afterInstallation(start)) start();
}

void LauncherFrame::startSelfUpdate() {
    // The update engine ends the launcher right after this either way; there
    // is nobody left to tell when the script cannot be started.
    Platform::startDetachedProcess(Launch::selfUpdateCommand(), Launch::kFolder);
}

void LauncherFrame::endApplication() {
    // The launch button's own exit, behind a start that has already failed:
    // asking the guard would close it again after the failed start reopened
    // it, and every later update would install nothing.
    if (exitsToSkip > 0) {
        --exitsToSkip;
        return;
    }
    // Behind a start that still waits for an installation, the exit waits as
    // well and runs after it; only then is it known whether to skip it.
    const auto end = [this] {
        if (exitsToSkip > 0) {
            --exitsToSkip;
            return;
        }
        wxTheApp->ExitMainLoop();
    };
    if (afterInstallation(end)) end();
}

void LauncherFrame::onClose(wxCloseEvent& event) {
    // Exit button and close box alike: the toolkit's own handling destroys the
    // window, but not in the middle of an installation. Even a forced close is
    // held back by not passing the event on; it comes again when it may.
    if (afterInstallation([this] { Close(true); })) event.Skip();
}
