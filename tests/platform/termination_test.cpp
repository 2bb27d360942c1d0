// Stop requests reach the handler on a thread of their own instead of ending
// the process. Each case runs in a child process: the arrangement is for the
// whole process.
#include "platform/termination.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The child ends with this plus the request, from the handler.
constexpr int kHandled = 40;

void endFromHandler(int request) { _exit(kHandled + request); }

class TerminationTest : public testing::TestWithParam<int> {};

TEST_P(TerminationTest, RequestReachesTheHandlerInsteadOfEndingTheProcess) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!Platform::deferTerminationRequests(endFromHandler)) _exit(1);
        // To the process, as a terminal or a service manager sends it.
        kill(getpid(), GetParam());
        sleep(10);
        _exit(2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), kHandled + GetParam());
}

INSTANTIATE_TEST_SUITE_P(Requests, TerminationTest,
                         testing::Values(int{Platform::kInterruptRequest},
                                         int{Platform::kStopRequest},
                                         int{Platform::kHangUpRequest}));

TEST(TerminationRequestNumbersTest, AreThePosixSignals) {
    EXPECT_EQ(Platform::kInterruptRequest, SIGINT);
    EXPECT_EQ(Platform::kStopRequest, SIGTERM);
    EXPECT_EQ(Platform::kHangUpRequest, SIGHUP);
}

}  // namespace
