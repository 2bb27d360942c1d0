#include "app/launcher_app.h"

#include <wx/filesys.h>
#include <wx/fs_zip.h>
#include <wx/image.h>

#include "app/launcher_start.h"
#include "app/task_starter.h"
#include "ui/launcher_frame.h"
#include "webservice/session.h"

// The program's own main(): --help and --version must answer without a
// display, which the toolkit's start-up would require, and the installation
// folder must be the current one before anything reads Game.dat.
wxIMPLEMENT_APP_NO_MAIN(LauncherApp);

int main(int argc, char** argv) {
    const int outcome = LauncherStart::commandLineOutcome(argc, argv);
    if (outcome != LauncherStart::kOpenWindow) return outcome;
    LauncherStart::enterInstallationFolder();
    return wxEntry(argc, argv);
}

LauncherApp::LauncherApp() : frame(nullptr), taskStarter(nullptr) {
    // Before any task thread exists: the TLS library's one-time set-up is not
    // safe to race, and the first task starts from the window's constructor.
    WebService::Session::initialiseTls();
    taskStarter = new TaskStarter();
}

LauncherApp::~LauncherApp() {
    // Task threads still running are not waited for: with the starter gone
    // and the window gone, their posts reach nobody, and they end with the
    // process.
    delete taskStarter;
}

bool LauncherApp::OnInit() {
    // The base class would parse the command line; main() has done so.
    wxImage::AddHandler(new wxJPEGHandler);
    wxImage::AddHandler(new wxPNGHandler);
    wxImage::AddHandler(new wxGIFHandler);
    wxFileSystem::AddHandler(new wxZipFSHandler);

    frame = new LauncherFrame();
    frame->Show(true);
    SetTopWindow(frame);
    return true;
}
