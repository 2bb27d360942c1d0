// The self-update hand-off script, run for real: it must wait for the running
// launcher, swap the executable and start the new one.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "support/temp_folder.h"

// Passed to posix_spawn so children get the test's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

const char* const kLauncher = "brindleshoreLauncher";
const char* const kReplacement = "launcherData/quillfastern.exe";

pid_t spawn(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so argv[0] must be a path; the argument strings outlive
    // the call, so the c_str pointers stay valid.
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

// Waits for our own child `pid` for at most `limit`; -1 when it did not end.
int waitForExit(pid_t pid, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

class SelfUpdateScriptTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        fs::create_directory("launcherData");
        fs::copy_file(LAUNCHER_SOURCE_DIR "/demo/launcherData/launcherUpdate.sh",
                      "launcherData/launcherUpdate.sh");
        // perms replaces every bit, leaving the script owner-only and executable.
        fs::permissions("launcherData/launcherUpdate.sh", fs::perms::owner_all);
    }

    void TearDown() override {
        // Our own children only, by their ids.
        for (pid_t pid : children_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        TempFolderTest::TearDown();
    }

    pid_t startChild(const std::vector<std::string>& arguments) {
        const pid_t pid = spawn(arguments);
        if (pid > 0) children_.push_back(pid);
        return pid;
    }

    // Called once a child has been reaped, so TearDown never signals a pid that may have been
    // reused.
    void forget(pid_t pid) {
        children_.erase(std::remove(children_.begin(), children_.end(), pid), children_.end());
    }

    int runScript(const std::string& argument) {
        const pid_t pid = startChild({"launcherData/launcherUpdate.sh", argument});
        const int status = waitForExit(pid, std::chrono::seconds(30));
        // On timeout the pid stays listed, so TearDown kills it.
        if (status != -1) forget(pid);
        return status;
    }

    // A stand-in launcher that records where it was started.
    static std::string markerScript(const std::string& marker) {
        // pwd -P prints the physical path, compared with the canonical folder below.
        return "#!/bin/sh\npwd -P > " + marker + "\n";
    }

    std::string waitForFile(const std::string& path) {
        // Waits up to 500 × 20 ms = 10 seconds.
        for (int i = 0; i < 500 && !fs::exists(path); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(
            std::chrono::milliseconds(50));  // let the writer finish its line
        return readFile(path);
    }

    // canonical resolves symlinks the same way pwd -P does.
    std::string installation() const { return fs::canonical(folder()).string(); }

private:
    std::vector<pid_t> children_;
};

TEST_F(SelfUpdateScriptTest, WaitsForTheLauncherThenSwapsItAndStartsTheNewOne) {
    // A real executable runs as the old launcher, so the script sees it in
    // the process table under the installation's file name.
    fs::copy_file("/bin/sleep", kLauncher);
    fs::permissions(kLauncher,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    writeFile(kReplacement, markerScript("started-new.txt"));
    // The replacement has no execute bit, yet the new launcher must start and end with the old
    // launcher's mode.
    fs::permissions(kReplacement, fs::perms::owner_read | fs::perms::owner_write);
    const std::string newLauncher = readFile(kReplacement);

    // sleep 60 keeps the old launcher alive until the test ends it.
    const pid_t launcher = startChild({std::string("./") + kLauncher, "60"});
    ASSERT_GT(launcher, 0);
    const pid_t script = startChild({"launcherData/launcherUpdate.sh", kLauncher});
    ASSERT_GT(script, 0);

    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    // waitpid with WNOHANG returns 0 while the child is still running.
    EXPECT_EQ(waitpid(script, nullptr, WNOHANG), 0) << "the script did not wait for the launcher";
    EXPECT_TRUE(fs::exists(kReplacement));

    // Ending the old launcher is what lets the script go on.
    kill(launcher, SIGTERM);
    waitpid(launcher, nullptr, 0);
    forget(launcher);
    EXPECT_EQ(waitForExit(script, std::chrono::seconds(30)), 0);
    forget(script);

    EXPECT_EQ(waitForFile("started-new.txt"), installation() + "\n");
    EXPECT_EQ(readFile(kLauncher), newLauncher);
    // The replacement is moved into place, not copied.
    EXPECT_FALSE(fs::exists(kReplacement));
    const fs::perms kept = fs::status(kLauncher).permissions();
    EXPECT_EQ(kept, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

struct NoReplacementCase {
    const char* name;
    bool present;  // an empty replacement file exists
};
void PrintTo(const NoReplacementCase& c, std::ostream* os) { *os << c.name; }

class SelfUpdateNoReplacementTest : public SelfUpdateScriptTest,
                                    public testing::WithParamInterface<NoReplacementCase> {};

TEST_P(SelfUpdateNoReplacementTest, LeavesTheLauncherAndStartsItAgain) {
    writeFile(kLauncher, markerScript("started-old.txt"));
    fs::permissions(kLauncher, fs::perms::owner_all);
    if (GetParam().present) writeFile(kReplacement, "");
    const std::string old = readFile(kLauncher);

    EXPECT_EQ(runScript(kLauncher), 0);
    EXPECT_EQ(waitForFile("started-old.txt"), installation() + "\n");
    EXPECT_EQ(readFile(kLauncher), old);
    // An empty replacement is left where it was and the old launcher is started.
    EXPECT_EQ(fs::exists(kReplacement), GetParam().present);
}

INSTANTIATE_TEST_SUITE_P(Cases, SelfUpdateNoReplacementTest,
                         testing::Values(NoReplacementCase{"Missing", false},
                                         NoReplacementCase{"Empty", true}));

TEST_F(SelfUpdateScriptTest, RefusesANameThatIsNotAPlainFileName) {
    writeFile(kReplacement, markerScript("started.txt"));
    // Each name is empty, has a path part or is "..", and each must end the script with status 2.
    for (const char* name : {"", "../brindleshoreLauncher", "/bin/sh", "launcherData/x", ".."}) {
        EXPECT_EQ(runScript(name), 2) << name;
    }
    EXPECT_TRUE(fs::exists(kReplacement));
    // Nothing was started and the replacement was not touched.
    EXPECT_FALSE(fs::exists("started.txt"));
}

}  // namespace
