/*
 * Tests Platform::startDetachedProcess inside a fresh temporary folder that the fixture makes
 * current. One case starts a shell script that waits for a "go" file, then writes its arguments to
 * started.txt; this proves the call returns before the program ends. The other case expects
 * failure for a missing program, a file without execute permission and an empty argument list.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/temp_folder.h"

namespace {

class ProcessTest : public TempFolderTest {};

TEST_F(ProcessTest, StartsProgramInFolderWithArgumentsAndDoesNotWait) {
    // The game waits for a file that only appears after the start returned:
    // a start that waited for the program would never return.
    writeFile("game",
              "#!/bin/sh\nwhile [ ! -e go ]; do sleep 0.01; done\necho \"$@\" > started.txt\n");
    std::filesystem::permissions("game", std::filesystem::perms::owner_all);
    ASSERT_TRUE(Platform::startDetachedProcess({"./game", "-jsave", "journald"}, folder()));
    writeFile("go", "");
    // Polls up to 300 times at 10 ms, about three seconds, for the script's output.
    for (int i = 0; i < 300 && readFile("started.txt").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(readFile("started.txt"), "-jsave journald\n");
}

TEST_F(ProcessTest, ReportsMissingOrNonExecutableProgram) {
    EXPECT_FALSE(Platform::startDetachedProcess({"./missing"}, folder()));
    writeFile("plain", "#!/bin/sh\n");
    std::filesystem::permissions(
        "plain", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    if (geteuid() != 0) {
        EXPECT_FALSE(Platform::startDetachedProcess({"./plain"}, folder()));
    }
    EXPECT_FALSE(Platform::startDetachedProcess({}, folder()));
}

}  // namespace
