#include "app/task_starter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/recording_listener.h"
#include "support/temp_folder.h"
#include "webservice/session.h"

namespace {

// The launcher's start-up first: the news task is detached and may still hold
// the TLS library's locks when the test program ends, which the library's
// own clean-up at exit would otherwise destroy under it.
class TaskStarterTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        WebService::Session::initialiseTls();
    }
};

bool waitFor(const RecordingListener& recorder, int code) {
    for (int i = 0; i < 500; ++i) {
        for (const auto& m : recorder.messages())
            if (m.first == code) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST_F(TaskStarterTest, NewsRequestStartsADetachedNewsTask) {
    // The recorder first: the news task may post before the request's own
    // delivery has reached a listener registered after the starter.
    RecordingListener recorder;
    TaskStarter starter;
    // Without Game.dat the news task says it is checking, then reports the file.
    Notifier::instance()->post(MSG_FETCH_NEWS, "");
    ASSERT_TRUE(waitFor(recorder, MSG_STATUS));
    for (int i = 0; i < 100 && recorder.messages().size() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto messages = recorder.messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0], (RecordingListener::Entry{MSG_FETCH_NEWS, ""}));
    EXPECT_EQ(messages[1], (RecordingListener::Entry{MSG_STATUS, "Checking for news"}));
    EXPECT_EQ(messages[2], (RecordingListener::Entry{MSG_STATUS, "Unable to load file: Game.dat"}));
}

TEST_F(TaskStarterTest, OtherCodesStartNothing) {
    RecordingListener recorder;
    TaskStarter starter;
    for (int code : {int(MSG_STATUS), int(MSG_NEWS), int(MSG_EXIT), 12345})
        Notifier::instance()->post(code, "");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(recorder.messages().size(), 4u);
}

}  // namespace
