// Support for tests of the window: a real toolkit application started once
// per test program (it needs an X display; scripts/test.sh provides one),
// a temporary installation folder with the demo artwork, and an event pump
// that runs what the window queued for the GUI thread.
#pragma once

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/log.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_folder.h"
#include "ui/launcher_frame.h"

// Readable failure messages for the toolkit's strings.
inline void PrintTo(const wxString& text, std::ostream* out) {
    *out << '"' << text.utf8_string() << '"';
}

// Keeps every message the toolkit logs, instead of showing dialogs.
class CapturingLog : public wxLog {
public:
    std::vector<wxString> errors() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return errors_;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        errors_.clear();
    }
    int count(const wxString& text) const {
        int n = 0;
        for (const wxString& e : errors())
            if (e == text) ++n;
        return n;
    }

protected:
    void DoLogRecord(wxLogLevel level, const wxString& text, const wxLogRecordInfo&) override {
        if (level > wxLOG_Warning) return;
        std::lock_guard<std::mutex> lock(mutex_);
        errors_.push_back(text);
    }

private:
    mutable std::mutex mutex_;
    std::vector<wxString> errors_;
};

// The toolkit, started on first use and kept until the program ends.
class GuiEnvironment {
public:
    static bool start() {
        static const bool started = [] {
            wxApp::SetInstance(new wxApp());
            static int argc = 1;
            static char name[] = "ui_tests";
            static char* argv[] = {name, nullptr};
            if (!wxEntryStart(argc, argv)) return false;
            // The window's artwork is JPEG and its icon PNG, as the
            // application registers them.
            wxImage::AddHandler(new wxJPEGHandler);
            wxImage::AddHandler(new wxPNGHandler);
            wxSetAssertHandler(&GuiEnvironment::onAssert);
            return true;
        }();
        return started;
    }

private:
    static void onAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                         const wxString& msg) {
        ADD_FAILURE() << "toolkit assertion " << cond << " in " << func << " at " << file << ":"
                      << line << ": " << msg;
    }
};

class GuiTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        ASSERT_TRUE(GuiEnvironment::start())
            << "cannot open the X display \"" << (getenv("DISPLAY") ? getenv("DISPLAY") : "")
            << "\": run under xvfb-run";
        log_ = new CapturingLog();
        previousLog_ = wxLog::SetActiveTarget(log_);
        copyArtwork();
    }

    void TearDown() override {
        if (log_ != nullptr) {
            drainEvents();
            wxLog::SetActiveTarget(previousLog_);
            delete log_;
        }
        TempFolderTest::TearDown();
    }

    // The demo installation's pictures and icon, in launcherData/.
    static void copyArtwork() {
        namespace fs = std::filesystem;
        fs::create_directories("launcherData");
        for (const auto& entry : fs::directory_iterator(LAUNCHER_DEMO_ARTWORK)) {
            fs::copy_file(entry.path(), fs::path("launcherData") / entry.path().filename(),
                          fs::copy_options::overwrite_existing);
        }
    }

    // Runs everything queued for the GUI thread, including what running it
    // queues in turn, and lets the X server's events (paint, resize) through.
    static void drainEvents() {
        for (int round = 0; round < 50; ++round) {
            wxTheApp->ProcessPendingEvents();
            wxYield();
            if (!wxTheApp->HasPendingEvents()) return;
        }
    }

    // Pumps events until `done` holds or `seconds` have passed.
    static bool pumpUntil(const std::function<bool()>& done, int seconds = 10) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < end) {
            drainEvents();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    }

    // Calls `body` on a thread of its own and waits for it, as a task would
    // post from its thread.
    static void onTaskThread(const std::function<void()>& body) { std::thread(body).join(); }

    CapturingLog& log() { return *log_; }

private:
    CapturingLog* log_ = nullptr;
    wxLog* previousLog_ = nullptr;
};

// A test with a real LauncherFrame over the demo artwork in its folder.
class FrameTest : public GuiTest {
protected:
    void TearDown() override {
        if (GuiEnvironment::start()) {
            closeFrame();
            EXPECT_EQ(wxTopLevelWindows.GetCount(), 0u);
        }
        GuiTest::TearDown();
    }

    void openFrame() {
        frame = new LauncherFrame();
        frame->Show();
        drainEvents();
    }

    // Destroys the window the way the toolkit does after a close.
    void closeFrame() {
        if (frame != nullptr) frame->Destroy();
        frame = nullptr;
        wxTheApp->ProcessIdle();
        drainEvents();
    }

    LauncherFrame* frame = nullptr;
};
