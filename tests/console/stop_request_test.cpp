// A stop request never cuts an installation in half: it ends the program at
// once when none is running, otherwise when the running one has finished.
// Each case runs in a child process, since the handler ends the process.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "console_updater.h"
#include "platform/termination.h"
#include "update/installation_guard.h"

namespace {

struct ChildEnd {
    int exitCode = -1;
    std::string said;  // what the child wrote to the pipe before it ended
};

// Runs `body` in a child that can report through `pipeOut`.
template <typename Body>
ChildEnd inChild(Body body) {
    int pipeEnds[2];
    EXPECT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        body(pipeEnds[1]);
        _exit(99);
    }
    close(pipeEnds[1]);
    ChildEnd end;
    char buffer[64];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) end.said.append(buffer, n);
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status)) end.exitCode = WEXITSTATUS(status);
    return end;
}

TEST(StopRequestTest, WithoutAnInstallationEndsAtOnce) {
    const ChildEnd end = inChild([](int report) {
        Update::InstallationGuard::resetForTesting();
        ConsoleUpdate::onTerminationRequest(Platform::kInterruptRequest);
        (void)!write(report, "returned", 8);
    });
    EXPECT_EQ(end.exitCode, ConsoleUpdate::kExitRequestBase + Platform::kInterruptRequest);
    EXPECT_EQ(end.said, "");
}

TEST(StopRequestTest, DuringAnInstallationWaitsForItsEnd) {
    const ChildEnd end = inChild([](int report) {
        Update::InstallationGuard::resetForTesting();
        if (!Update::InstallationGuard::begin()) _exit(98);
        ConsoleUpdate::onTerminationRequest(Platform::kStopRequest);
        (void)!write(report, "still installing", 16);
        // The update task finishing its installation ends the program.
        Update::InstallationGuard::end();
        (void)!write(report, ", after the end", 15);
    });
    EXPECT_EQ(end.exitCode, ConsoleUpdate::kExitRequestBase + Platform::kStopRequest);
    EXPECT_EQ(end.said, "still installing");
}

}  // namespace
