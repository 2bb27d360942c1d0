// The application object: starts the toolkit's side of the launcher, owns the
// task starter and opens the one window. Lives on the GUI thread.
#pragma once

#include <wx/app.h>

class LauncherFrame;
class TaskStarter;

class LauncherApp : public wxApp {
public:
    // Creates and registers the TaskStarter, so that it is the first listener
    // of the run and sees every request before the window does.
    LauncherApp();
    ~LauncherApp() override;

    // Registers the image and zip handlers, opens and shows the window. The
    // command line was read by main() already. Always true: missing artwork is reported by
    // the window, which opens regardless.
    bool OnInit() override;

private:
    LauncherFrame* frame;      // not owned: the toolkit deletes its windows
    TaskStarter* taskStarter;  // owned
};
