#include <gtest/gtest.h>

#include "app/notifier.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // The product pauses 100 ms after every post; tests that measure the pause
    // set it back themselves.
    Notifier::setPostPauseForTesting(0);
    return RUN_ALL_TESTS();
}
