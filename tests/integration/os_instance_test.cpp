// Instance channel, single-instance lock and the show request, between real processes.
#include "os_test_env.h"
#include "platform/os/os.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

const char *kTitle = "Geomundo Navi-Kit V3.4.2";

// Each test gets its own names, so that running programs and parallel tests do not meet.
class InstanceTest : public ::testing::Test {
  protected:
    std::string label = ostest::UniqueLabel();
    ostest::ScopedEnv instance{"NAVIKIT_INSTANCE", label};

    void TearDown() override {
        os::InstanceChannelClose();
        if (!os::AcquireSingleInstance(kTitle)) return;
        os::ReleaseSingleInstance(); // removes the shared blocks of this test
    }

    ostest::ChildResult Child(const std::string &role, const std::string &text = "") {
        return ostest::RunChildRole("OsChildRole.Run", role,
                                    {{"NAVIKIT_INSTANCE", label}, {"NAVIKIT_OS_CHILD_TEXT", text}});
    }
};

} // namespace

// Roles played by a second process; skipped when run as the parent.
TEST(OsChildRole, Run) {
    const std::string role = ostest::ChildRole();
    if (role.empty()) GTEST_SKIP() << "only run as a child";
    const char *text = std::getenv("NAVIKIT_OS_CHILD_TEXT");
    if (role == "write-link") {
        ASSERT_TRUE(os::InstanceChannelOpen());
        os::InstanceChannelWrite(text ? text : "");
        os::InstanceChannelClose();
    } else if (role == "read-link") {
        ASSERT_TRUE(os::InstanceChannelOpen());
        EXPECT_EQ(os::InstanceChannelRead(), text ? text : "");
    } else if (role == "second-instance") {
        // What a second start does: it cannot take the lock, so it asks the first one to show itself.
        ASSERT_FALSE(os::AcquireSingleInstance(kTitle));
        ASSERT_TRUE(os::RequestShowFirstInstance());
    } else if (role == "first-instance") {
        ASSERT_TRUE(os::AcquireSingleInstance(kTitle));
        os::ReleaseSingleInstance();
    } else {
        FAIL() << "unknown role " << role;
    }
}

TEST_F(InstanceTest, ChannelCarriesAnsiTextBetweenProcesses) {
    ASSERT_TRUE(os::InstanceChannelOpen());
    const std::string link = "navikitv3:?cid=12&url=http://site/été.zip&nam=Radars €";
    const auto writer = Child("write-link", link);
    ASSERT_EQ(writer.exitCode, 0) << writer.output;
    EXPECT_EQ(os::InstanceChannelRead(), link);

    os::InstanceChannelWrite("navikitv3:?cid=1");
    const auto reader = Child("read-link", "navikitv3:?cid=1");
    EXPECT_EQ(reader.exitCode, 0) << reader.output;
}

TEST_F(InstanceTest, WriteClearsTheWholeBlock) {
    ASSERT_TRUE(os::InstanceChannelOpen());
    os::InstanceChannelWrite(std::string(2000, 'x'));
    os::InstanceChannelWrite("short");
    EXPECT_EQ(os::InstanceChannelRead(), "short");
    os::InstanceChannelWrite("");
    EXPECT_EQ(os::InstanceChannelRead(), "");
    // A text longer than the block is cut so its terminator fits.
    os::InstanceChannelWrite(std::string(3000, 'y'));
    EXPECT_EQ(os::InstanceChannelRead(), std::string(os::kInstanceChannelSize - 1, 'y'));
}

TEST_F(InstanceTest, ReadIsBoundedWhenNoTerminatorIsPresent) {
    ASSERT_TRUE(os::InstanceChannelOpen());
    // Another program fills the whole block with non-zero bytes.
    const int fd = shm_open(os::InstanceChannelName().c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    void *view = mmap(nullptr, os::kInstanceChannelSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    ASSERT_NE(view, MAP_FAILED);
    std::memset(view, 'A', os::kInstanceChannelSize);
    munmap(view, os::kInstanceChannelSize);
    EXPECT_EQ(os::InstanceChannelRead(), std::string(os::kInstanceChannelSize, 'A'));
}

TEST_F(InstanceTest, ClosedChannelReadsEmptyAndIgnoresWrites) {
    os::InstanceChannelClose();
    EXPECT_FALSE(os::InstanceChannelIsOpen());
    os::InstanceChannelWrite("lost");
    EXPECT_EQ(os::InstanceChannelRead(), "");
}

TEST_F(InstanceTest, SecondInstanceAsksTheFirstToShowItself) {
    ASSERT_TRUE(os::AcquireSingleInstance(kTitle));
    EXPECT_FALSE(os::TakeShowRequest());
    const auto second = Child("second-instance");
    ASSERT_EQ(second.exitCode, 0) << second.output;
    EXPECT_TRUE(os::TakeShowRequest());
    EXPECT_FALSE(os::TakeShowRequest()); // taken once
    os::ReleaseSingleInstance();
    // Once the first has ended, the next start is a first instance again.
    const auto next = Child("first-instance");
    EXPECT_EQ(next.exitCode, 0) << next.output;
}

TEST_F(InstanceTest, ReleaseRemovesTheChannelSoNoStaleLinkRemains) {
    ASSERT_TRUE(os::AcquireSingleInstance(kTitle));
    ASSERT_TRUE(os::InstanceChannelOpen());
    os::InstanceChannelWrite("navikitv3:?old");
    os::InstanceChannelClose();
    os::ReleaseSingleInstance();
    ASSERT_TRUE(os::InstanceChannelOpen());
    EXPECT_EQ(os::InstanceChannelRead(), "");
}
