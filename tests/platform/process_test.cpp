#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/process.h"
#include "support/temp_folder.h"

namespace {

class ProcessTest : public TempFolderTest {};

TEST_F(ProcessTest, StartsProgramInFolderWithArgumentsAndDoesNotWait) {
    writeFile("game", "#!/bin/sh\nsleep 0.2\necho \"$@\" > started.txt\n");
    std::filesystem::permissions("game", std::filesystem::perms::owner_all);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(platform::startDetachedProcess({"./game", "-jsave", "journald"}, folder()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    for (int i = 0; i < 300 && readFile("started.txt").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(readFile("started.txt"), "-jsave journald\n");
}

TEST_F(ProcessTest, ReportsMissingOrNonExecutableProgram) {
    EXPECT_FALSE(platform::startDetachedProcess({"./missing"}, folder()));
    writeFile("plain", "#!/bin/sh\n");
    std::filesystem::permissions("plain", std::filesystem::perms::owner_read |
                                              std::filesystem::perms::owner_write);
    if (geteuid() != 0) {
        EXPECT_FALSE(platform::startDetachedProcess({"./plain"}, folder()));
    }
    EXPECT_FALSE(platform::startDetachedProcess({}, folder()));
}

}  // namespace
