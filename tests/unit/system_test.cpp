#include "includes/include_system.h"

#include <gtest/gtest.h>

TEST(Shell, ResetClearsFlagsAndFolders) {
    Shell().workFolder = "/tmp/x/";
    Shell().quitRequested = true;
    ResetShell();
    EXPECT_TRUE(Shell().workFolder.empty());
    EXPECT_FALSE(Shell().quitRequested);
}
