// The launcher's one window: background picture, five picture buttons and
// three HTML panes, driven entirely by the messages posted through the hub.
//
// Threads: the window is built, shown, painted and destroyed on the GUI thread,
// and its click handlers run there. onMessage runs on whichever thread posted,
// often a task thread; it touches no window and only queues the message's
// effect to the GUI thread, where effects run one by one in posting order.
//
// Ownership: the window owns its panes, buttons and the six images. It is a
// top-level window, so the toolkit deletes it after it was closed.
#pragma once

#include <wx/bmpbuttn.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/image.h>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <string>

#include "app/listener.h"
#include "ui/transparent_html_window.h"

class LauncherFrame : public wxFrame, public Listener {
public:
    // Button ids; the event table and the visibility rules use these.
    enum ButtonId : int {
        kLaunchButton = 0,
        kUpdateButton = 1,
        kUpdateAvailableButton = 2,
        kNewsButton = 3,
        kExitButton = 4,
    };

    // Builds the window in the current folder's artwork, registers it with the
    // hub and already posts the first news request. A missing picture is
    // logged as an error; the window opens regardless.
    LauncherFrame();
    ~LauncherFrame() override;

    // Any thread. Queues the message's effect for the GUI thread; the first
    // MSG_NEWS also posts the quiet update check, on the calling thread.
    void onMessage(Message message) override;

    // GUI thread. Each replaces the pane's whole page with `text` (HTML of
    // Latin-1 bytes) in the launcher's white font.
    void setMainText(const std::string& text);
    void setDetailText(const std::string& text);
    void setVersionText(const std::string& text);

    // Read access for tests and diagnostics (GUI thread).
    const myTransparentHtmlWindow* mainHtmlPane() const { return mainPane; }
    const myTransparentHtmlWindow* detailHtmlPane() const { return detailPane; }
    const myTransparentHtmlWindow* versionHtmlPane() const { return versionPane; }
    const wxGauge* progressGauge() const { return progressBar; }
    const wxBitmapButton* button(ButtonId id) const;
    const wxImage& background() const { return backgroundImage; }

private:
    void onLaunch(wxCommandEvent& event);
    void onUpdate(wxCommandEvent& event);
    void onNews(wxCommandEvent& event);
    void onExit(wxCommandEvent& event);
    void onPaint(wxPaintEvent& event);
    void onClose(wxCloseEvent& event);
    // Escape acts as the exit button; Enter activates the focused button.
    void onKey(wxKeyEvent& event);
    // Clicks the focused button if it is one of the five and shown.
    bool activateFocusedButton();

    void requestQuietCheck();

    void setWindowIcon();
    void loadArtwork();
    void createButtons();
    void createPanes();
    void createProgressBar();

    void applyMessage(const Message& message);
    void startGame();
    void startSelfUpdate();
    void endApplication();
    // Game start and exit wait for a running installation. Returns true when
    // none runs: the caller goes ahead now. Otherwise notes it in the main
    // pane and queues `effect` to the GUI thread for when the installation
    // ends. Either way no new installation begins.
    bool afterInstallation(const std::function<void()>& effect);
    void showButtons(std::initializer_list<wxBitmapButton*> buttons);
    void hideButtons(std::initializer_list<wxBitmapButton*> buttons);
    void setPage(myTransparentHtmlWindow* pane, const std::string& text);
    void showProgress(const std::string& text);
    void hideProgress();
    // The step under way ended without finishing: no bar, and no progress
    // line under the cycle's line.
    void dropProgressLine();
    // The detail pane without a progress line.
    void setCycleDetail(const std::string& text);
    // The update task's end: no bar, no progress line, and no cycle line
    // above later progress.
    void endCycle();

    myTransparentHtmlWindow* mainPane = nullptr;
    myTransparentHtmlWindow* detailPane = nullptr;
    myTransparentHtmlWindow* versionPane = nullptr;
    wxBitmapButton* launchButton = nullptr;
    wxBitmapButton* updateButton = nullptr;
    wxBitmapButton* updateAvailableButton = nullptr;
    wxBitmapButton* newsButton = nullptr;
    wxBitmapButton* exitButton = nullptr;
    // Under the detail pane; shown only while a progress line states a share.
    wxGauge* progressBar = nullptr;
    wxImage backgroundImage;
    wxImage newsImage;
    wxImage launchImage;
    wxImage updateImage;
    wxImage updateAvailImage;
    wxImage exitImage;
    // Atomic because two task threads can deliver MSG_NEWS at once; exactly
    // one of them may post the quiet check.
    std::atomic<bool> quietCheckPending{true};

    // GUI thread only. A launch from the launch button is followed by its
    // MSG_EXIT; when the game could not be started that one exit is skipped so
    // the player sees why and can try again.
    int launchesFromButton = 0;
    int exitsToSkip = 0;

    // GUI thread only. The service offered an update that is not installed
    // yet: the update-available button belongs on screen whenever the
    // other buttons come back after a failed start.
    bool updateOffered = false;

    // GUI thread only. The detail pane's last line is a progress line.
    bool progressLineShown = false;

    // GUI thread only. The update cycle's "Updating from version ... to ..."
    // line, kept above its progress lines in the detail pane; empty outside
    // an update.
    std::string cycleLine;

    wxDECLARE_EVENT_TABLE();
};
